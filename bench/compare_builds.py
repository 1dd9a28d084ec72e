#!/usr/bin/env python3
"""Runs two builds of ruseng-cli on the same inputs and reports every
difference in standard output, standard error or exit status.

    bench/compare_builds.py OLD_CLI NEW_CLI [--texts N] [--large L] [--documents D] [--seed S] [--jobs J]

The inputs are every fuzz seed, the command-line tests' data, N generated
texts and L generated texts past 1 MiB (--large L, under their own option
sets) (Russian and English in UTF-8 and the 8-bit encodings, CR LF, lone CR,
NUL, ill-formed bytes, byte order marks, JSON Lines) and D generated corpora
of JSON Lines (--documents D, under the document option sets, as are the
inputs that start like JSON Lines), each given as a file
and as a pipe, under the whole-input and the record option sets, with small
reads and pieces (RUSENG_READ_SIZE, RUSENG_PIECE_SIZE, given to a build
from before they were read from the environment as its hidden options
---read-size and ---piece-size) and several threads. Exits 1 on any
difference.
"""

import argparse
import concurrent.futures
import json
import os
import random
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

WHOLE = [
    [],
    ["--json"],
    ["--raw"],
    ["--mixed"],
    ["--as-is"],
    ["--from=koi8-r"],
    ["--from=auto:utf-8,windows-1251,koi8-r"],
    ["--from=auto:cp866,mac-cyrillic"],
    ["--no-decompress", "--json"],
    ["RUSENG_READ_SIZE=7", "--json"],
    ["RUSENG_READ_SIZE=1", "--mixed"],
    ["-j", "4", "RUSENG_PIECE_SIZE=4096", "--json"],
    ["-j", "3", "RUSENG_PIECE_SIZE=5", "RUSENG_READ_SIZE=3"],
]

RECORDS = [
    ["--per-line"],
    ["--per-line", "--json"],
    ["--per-line", "--format=csv"],
    ["-z", "--per-line", "--json"],
    ["--min-share=50"],
    ["--min-share=50", "--count"],
    ["--max-share=30", "-v"],
    ["--min-share=0", "--json"],
    ["--per-line", "--as-is"],
    ["--per-line", "--from=koi8-r"],
    ["--jsonl", "--json"],
    ["--jsonl", "--min-share=50"],
    ["--per-line", "RUSENG_READ_SIZE=3"],
    ["--min-share=20", "RUSENG_READ_SIZE=1", "-j", "1"],
    ["--per-line", "--json", "-j", "4", "RUSENG_PIECE_SIZE=64"],
    ["--min-share=50", "-j", "5", "RUSENG_PIECE_SIZE=7", "RUSENG_READ_SIZE=5"],
    ["-z", "--min-share=10", "-j", "3", "RUSENG_PIECE_SIZE=33"],
]

# JSON Lines, given as documents: on inputs that start like them and on the
# generated corpora below.
DOCUMENTS = [
    ["--jsonl", "--json", "-j", "1"],
    ["--jsonl", "--attributes=share"],
    ["--jsonl", "--max-share=30", "-v"],
    ["--jsonl", "--min-share=50", "--count"],
    ["--jsonl", "--jsonl-strict", "--json"],
    ["--jsonl=meta.body", "--id-field=url", "--json"],
    ["--jsonl", "--id-field=text", "--json"],
    ["--jsonl", "--json", "RUSENG_READ_SIZE=7", "-j", "1"],
    ["--jsonl", "--min-share=20", "-j", "3", "RUSENG_PIECE_SIZE=33"],
]

# Inputs past the size read whole, on one thread (read in pieces) and on
# several (mapped).
LARGE = [
    ["-j", "1", "--json"],
    ["-j", "1", "RUSENG_READ_SIZE=4099", "--json"],
    ["-j", "1", "--mixed"],
    ["--json"],
    ["-j", "4", "RUSENG_PIECE_SIZE=65536", "--json"],
    ["--per-line", "-j", "1"],
]

WORDS_RU = "мама мыла раму ёлка «кавычки» — тире съешь же ещё этих мягких французских булок".split()
WORDS_EN = "the quick brown fox jumps over lazy dog Hello, world! 42 3.14".split()
WORDS_MIXED = ["pуcский", "Mосква", "тeкст", "café", "naïve", "e\u0301", "\u2028", "\u00a0"]
BREAKS = ["\n", "\r\n", "\r", "\n\n", "\r\n\r\n", "\0"]


def generated(rng):
    words = []
    for _ in range(rng.randrange(0, 400)):
        r = rng.random()
        pool = WORDS_RU if r < 0.45 else WORDS_EN if r < 0.85 else WORDS_MIXED
        words.append(rng.choice(pool))
        words.append(rng.choice(BREAKS) if rng.random() < 0.15 else " ")
    text = "".join(words)
    form = rng.random()
    if rng.random() < 0.2:
        lines = [l for l in text.split("\n") if l]
        text = "".join('{"id":%d,"text":"%s"}\n' % (i, l.replace("\\", "").replace('"', "'")
                                                     .replace("\r", " ").replace("\0", " "))
                       for i, l in enumerate(lines))
    if form < 0.55:
        data = text.encode("utf-8")
    elif form < 0.8:
        data = text.encode("cp1251", errors="replace")
    elif form < 0.9:
        data = text.encode("koi8-r", errors="replace")
    else:
        data = text.encode("cp866", errors="replace")
    if rng.random() < 0.1:
        at = rng.randrange(0, len(data) + 1)
        data = data[:at] + bytes([rng.randrange(0x80, 0x100)]) + data[at:]
    if rng.random() < 0.05:
        data = b"\xef\xbb\xbf" + data
    if rng.random() < 0.03:
        data = "\ufeff".encode("utf-16le") + text.encode("utf-16le")
    return data


def documents(rng):
    """A corpus of JSON Lines as corpus tools write them, ASCII-escaped or
    not, with lines that are no document or that a quick look would take
    wrongly: duplicate or escaped keys, members before the text of every
    kind, control bytes, bad escapes and ill-formed bytes in the text."""
    lines = []
    for i in range(rng.randrange(1, 60)):
        words = [rng.choice(WORDS_RU if rng.random() < 0.6 else WORDS_EN + WORDS_MIXED)
                 for _ in range(rng.randrange(0, 40))]
        text = "".join(w + rng.choice([" ", " ", " ", "\n", "\t", '"', "\\", "\0", "😀"])
                       for w in words)
        body = json.dumps(text, ensure_ascii=rng.random() < 0.5)
        members = [("id", json.dumps(rng.choice([i, f"doc-{i}", -1.5e3, "ф\"x"]))),
                   ("url", json.dumps(f"https://example.org/{i}")), ("text", body),
                   ("meta", '{"body":%s,"n":[1,2]}' % body)]
        rng.shuffle(members)
        r = rng.random()
        if r < 0.03:
            members.append(("text", json.dumps("второй")))
        elif r < 0.05:
            members = [("te\\u0078t", body)] + members
        elif r < 0.07:
            members = [(k, v if k != "text" else v[:-1] + "\t" + '"') for k, v in members]
        elif r < 0.09:
            members = [(k, v if k != "text" else v[:-1] + "\\q" + '"') for k, v in members]
        elif r < 0.11:
            members = [(k, v if k != "id" else "tru" + v) for k, v in members]
        elif r < 0.13:
            members = [(k, v if k != "text" else "5") for k, v in members]
        line = "{" + rng.choice([",", ", ", " ,"]).join(
            f'"{k}"{rng.choice([":", ": ", " : "])}{v}' for k, v in members) + "}"
        r = rng.random()
        if r < 0.03:
            line = line[: rng.randrange(0, len(line))]
        elif r < 0.05:
            line = "[" + line + "]"
        elif r < 0.07:
            line = ""
        lines.append(line + rng.choice(["\n", "\n", "\n", "\r\n"]))
    data = "".join(lines).encode("utf-8")
    if rng.random() < 0.1:
        at = rng.randrange(0, len(data) + 1)
        data = data[:at] + bytes([rng.randrange(0x80, 0x100)]) + data[at:]
    if rng.random() < 0.05:
        data = b"\xef\xbb\xbf" + data
    if rng.random() < 0.2:
        data = data.rstrip(b"\n")
    return data


def looks_like_json_lines(path):
    with open(path, "rb") as f:
        return f.read(64).lstrip(b"\xef\xbb\xbf \t\r\n").startswith(b"{")


def large(rng, k):
    """A generated text repeated past 1 MiB; some cut inside their last
    character or followed by their Windows-1251 copy."""
    text = b""
    while len(text) < 64:
        text = generated(rng)
    data = text * ((3 << 19) // len(text) + 1)
    if k % 4 == 1:
        data += "ё".encode("utf-8")[:1]
    elif k % 4 == 2:
        data += data[: 1 << 16].decode("utf-8", errors="replace").encode("cp1251", errors="replace")
    return data


MAGIC = (b"\x1f\x8b", b"\x28\xb5\x2f\xfd", b"\xfd7zXZ", b"BZh")


def left_out(options, path):
    """Compressed input may expand a thousandfold (the tests hold 100 MB of
    zeros): it is read in the whole-input sets alone, in large reads."""
    with open(path, "rb") as f:
        if not f.read(6).startswith(MAGIC):
            return False
    return options in RECORDS or options in DOCUMENTS or any(o.startswith("RUSENG_READ_SIZE=") for o in options)


SETTINGS = {"RUSENG_READ_SIZE": "---read-size", "RUSENG_PIECE_SIZE": "---piece-size"}
HIDDEN = {}


def hidden_options(cli):
    """Whether `cli` takes the test settings as hidden options, as builds
    before they moved to the environment did."""
    if cli not in HIDDEN:
        done = subprocess.run([cli, "---read-size=1", "--version"], capture_output=True)
        HIDDEN[cli] = done.returncode == 0
    return HIDDEN[cli]


def run(cli, options, path, pipe):
    env = dict(os.environ)
    args = []
    for option in options:
        name, _, value = option.partition("=")
        if name not in SETTINGS:
            args.append(option)
        elif hidden_options(cli):
            args.append(f"{SETTINGS[name]}={value}")
        else:
            env[name] = value
    command = [cli, *args] + ([] if pipe else [path])
    with open(path, "rb") as stdin:
        done = subprocess.run(command, stdin=stdin if pipe else subprocess.DEVNULL,
                              capture_output=True, timeout=60, env=env)
    # A pipe is read as "-" by both; a file by its path, the same for both.
    return done.returncode, done.stdout, done.stderr


def compare(old, new, options, path, pipe):
    a = run(old, options, path, pipe)
    b = run(new, options, path, pipe)
    if a == b:
        return None
    parts = [name for name, x, y in zip(("status", "stdout", "stderr"), a, b) if x != y]
    return f"{' '.join(options) or '(none)'} {'< ' if pipe else ''}{path}: {', '.join(parts)} differ"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("--texts", type=int, default=300)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--jobs", type=int, default=6)
    parser.add_argument("--large", type=int, default=24)
    parser.add_argument("--documents", type=int, default=200)
    args = parser.parse_args()

    inputs = []
    for folder in ("fuzz/corpus", "cli/tests/data"):
        for top, _, names in os.walk(os.path.join(ROOT, folder)):
            inputs += [os.path.join(top, name) for name in sorted(names)]
    with tempfile.TemporaryDirectory() as scratch:
        rng = random.Random(args.seed)
        for k in range(args.texts):
            path = os.path.join(scratch, f"text{k}")
            with open(path, "wb") as out:
                out.write(generated(rng))
            inputs.append(path)
        runs = [(options, path, pipe) for path in inputs for options in WHOLE + RECORDS
                for pipe in (False, True) if not left_out(options, path)]
        for k in range(args.documents):
            path = os.path.join(scratch, f"documents{k}")
            with open(path, "wb") as out:
                out.write(documents(rng))
            inputs.append(path)
        runs += [(options, path, pipe) for path in inputs for options in DOCUMENTS
                 for pipe in (False, True)
                 if looks_like_json_lines(path) and not left_out(options, path)]
        for k in range(args.large):
            path = os.path.join(scratch, f"large{k}")
            with open(path, "wb") as out:
                out.write(large(rng, k))
            inputs.append(path)
            runs += [(options, path, pipe) for options in LARGE for pipe in (False, True)]
        differences = 0
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            for found in pool.map(lambda r: compare(args.old, args.new, *r), runs):
                if found:
                    differences += 1
                    if differences <= 40:
                        print(found)
    print(f"{len(runs)} runs, {len(inputs)} inputs, {differences} differences")
    return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main())
