#!/usr/bin/env python3
"""python_columns.py CORPUS RUSENG_CLI WORK_DIR [DOCUMENTS]

The Python module on real Russian text, each figure beside its baseline
measured in the same run, taken in turns (medians of ROUNDS rounds):
  - count_many over DOCUMENTS (500,000) documents of 100 to 2,000 characters
    cut from CORPUS, a list of str, on one thread and on all cores, against a
    Python loop over count_text and one over regex.findall(r"\\p{Cyrillic}")
    (the regex loop on the first tenth of the documents, as documents a
    second), checked against count_many of their UTF-8 forms;
  - the same documents as str of the 1-byte kind (their Cyrillic letters
    made Latin ones) and of the 4-byte kind (an emoji in each), count_many on
    one thread against the count_text loop;
  - count_text on a str of 256 Mi characters, 8 slices on 8 threads against
    the whole on one;
  - beside each of those on real documents, the ceiling of plain reading: a
    NumPy sum over as many bytes as the strs hold, in one contiguous array,
    on one thread (for count_many on one thread), in a slice a core on every
    core (for count_many on all cores) and in 8 slices on 8 threads (for
    count_text on 8), so that a ratio bound by memory shows as one near that
    ceiling;
  - count_file on a 1 GiB file made of CORPUS in WORK_DIR against
    `ruseng-cli -j 1 --json` on the same file.
Every result is checked before it is timed. Needs `ruseng` on PYTHONPATH,
and python3-regex for its row.
"""

import concurrent.futures
import json
import os
import pathlib
import random
import statistics
import subprocess
import sys
import time

import numpy
import ruseng

try:
    import regex
except ImportError:
    regex = None

ROUNDS = 5


def cpu():
    info = pathlib.Path("/proc/cpuinfo").read_text()
    name = next((line.split(":", 1)[1].strip() for line in info.splitlines()
                 if line.startswith("model name")), "unknown CPU")
    flags = next((line.split(":", 1)[1].split() for line in info.splitlines()
                  if line.startswith("flags")), [])
    vector = [f for f in ("avx2", "avx512f", "avx512bw", "avx512dq", "avx512vl", "avx512vbmi",
                          "avx512_vnni") if f in flags]
    return f"{name}, {os.cpu_count()} cores, {' '.join(vector) or 'no AVX'}"


def seconds(call):
    start = time.perf_counter()
    call()
    return time.perf_counter() - start


def rounds(calls):
    """Median time of each call over ROUNDS rounds, the calls taken in turns."""
    times = {name: [] for name in calls}
    for _ in range(ROUNDS):
        for name, call in calls.items():
            times[name].append(seconds(call))
    return {name: statistics.median(t) for name, t in times.items()}


def documents(text, count):
    rng = random.Random(25)
    out, at = [], 0
    for _ in range(count):
        size = rng.randint(100, 2000)
        if at + size > len(text):
            at = 0
        out.append(text[at:at + size])
        at += size
    return out


def storage_bytes(texts):
    """About the bytes of the strs' own storage: one a character in an ASCII
    str, two in any other (real Russian text has no character above
    U+FFFF)."""
    return sum(len(t) * (1 if t.isascii() else 2) for t in texts)


def plain_sum(array):
    return int(numpy.add.reduce(array))


def loop_count_text(docs):
    return [ruseng.count_text(d) for d in docs]


def loop_regex(docs):
    pattern = regex.compile(r"\p{Cyrillic}")
    return [len(pattern.findall(d)) for d in docs]


def main():
    corpus, cli, work = sys.argv[1], sys.argv[2], pathlib.Path(sys.argv[3])
    count = int(sys.argv[4]) if len(sys.argv) > 4 else 500_000
    text = pathlib.Path(corpus).read_text(encoding="utf-8")
    print(f"CPU: {cpu()}" + (f", RUSENG_KERNEL={os.environ['RUSENG_KERNEL']}"
                             if "RUSENG_KERNEL" in os.environ else ""))
    rows = []

    docs = documents(text, count)
    chars = sum(map(len, docs))
    one = ruseng.count_many(docs, threads=1)
    if one.total() != sum(loop_count_text(docs)) or ruseng.count_many(docs).total() != one.total():
        sys.exit("count_many and the count_text loop disagree")
    utf8 = ruseng.count_many([d.encode("utf-8") for d in docs], encoding="utf-8")
    for field in ("eng", "rus", "znak", "mathz", "probel", "replaced"):
        if (getattr(utf8, field) != getattr(one, field)).any():
            sys.exit(f"count_many of the str and of their UTF-8 disagree on {field}")
    del utf8
    tenth = docs[: count // 10]
    plain = numpy.ones(storage_bytes(docs) // 8, dtype=numpy.uint64)
    cores = os.cpu_count() or 1
    plain_cores = numpy.array_split(plain, cores)
    pool = concurrent.futures.ThreadPoolExecutor(cores)
    calls = {"loop": lambda: loop_count_text(docs),
             "one": lambda: ruseng.count_many(docs, threads=1),
             "all": lambda: ruseng.count_many(docs, threads=0),
             "sum": lambda: plain_sum(plain),
             "sum_all": lambda: list(pool.map(plain_sum, plain_cores))}
    if regex is not None:
        calls["regex"] = lambda: loop_regex(tenth)
    t = rounds(calls)
    pool.shutdown()
    rate = {name: (len(tenth) if name == "regex" else count) / t[name] for name in t}
    print(f"{count:,} documents, {chars / count:.0f} characters on average")
    for name, label in [("loop", "count_text loop"), ("regex", "regex.findall loop"),
                        ("one", "count_many, 1 thread"), ("all", "count_many, all cores")]:
        if name in rate:
            print(f"  {label:24} {rate[name] / 1e6:8.3f} M documents/s")
    print(f"  {'plain sum, 1 thread':24} {plain.nbytes / t['sum'] / 2**30:8.2f} GiB/s "
          f"(count_many, 1 thread: {plain.nbytes / t['one'] / 2**30:.2f} GiB/s)")
    print(f"  {'plain sum, all cores':24} {plain.nbytes / t['sum_all'] / 2**30:8.2f} GiB/s "
          f"(count_many, all cores: {plain.nbytes / t['all'] / 2**30:.2f} GiB/s; "
          f"at the sum's speed it would be {t['loop'] / t['sum_all']:.1f} x "
          f"the count_text loop)")
    rows.append(("count_many 1 thread / count_text loop", rate["one"] / rate["loop"], ">= 3"))
    rows.append(("count_many 1 thread / plain sum of as many bytes, 1 thread",
                 t["sum"] / t["one"], "(ceiling 1)"))
    if regex is not None:
        rows.append(("count_many 1 thread / regex.findall loop", rate["one"] / rate["regex"],
                     ">= 20"))
    rows.append(("count_many all cores / count_text loop", rate["all"] / rate["loop"], ">= 15"))
    rows.append(("count_many all cores / plain sum of as many bytes, all cores",
                 t["sum_all"] / t["all"], "(ceiling 1)"))
    del one, calls, plain, plain_cores

    # The other kinds of str: Latin-1 (Cyrillic made Latin) and UCS-4.
    latin = str.maketrans({chr(c): chr(0x41 + (c - 0x410) % 26) for c in range(0x400, 0x500)})
    one_byte = [d.translate(latin).encode("latin-1", "replace").decode("latin-1") for d in docs]
    for kind, kind_docs in [("1-byte", one_byte),
                            ("4-byte", [d[:50] + "\U0001F600" + d[50:] for d in docs])]:
        mine = ruseng.count_many(kind_docs, threads=1)
        if mine.total() != sum(loop_count_text(kind_docs)):
            sys.exit(f"count_many and the count_text loop disagree on {kind} str")
        t = rounds({"loop": lambda: loop_count_text(kind_docs),
                    "one": lambda: ruseng.count_many(kind_docs, threads=1)})
        print(f"{kind} str: count_text loop {count / t['loop'] / 1e6:.3f} M documents/s, "
              f"count_many 1 thread {count / t['one'] / 1e6:.3f} M documents/s")
        rows.append((f"count_many 1 thread / count_text loop, {kind} str", t["loop"] / t["one"],
                     "(no target)"))
    del docs, kind_docs, one_byte

    big = text * ((256 << 20) // len(text) + 1)
    big = big[: 256 << 20]
    # Eight slices, cut at spaces so that they count as the whole.
    cuts = [0]
    for k in range(1, 8):
        cuts.append(big.index(" ", k * len(big) // 8))
    cuts.append(len(big))
    slices = [big[a:b] for a, b in zip(cuts, cuts[1:])]
    whole = ruseng.count_text(big)
    plain = numpy.ones(storage_bytes([big]) // 8, dtype=numpy.uint64)
    plain_slices = numpy.array_split(plain, 8)
    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        if sum(pool.map(ruseng.count_text, slices)) != whole:
            sys.exit("the slices do not count as the whole")
        t = rounds({"one": lambda: ruseng.count_text(big),
                    "eight": lambda: list(pool.map(ruseng.count_text, slices)),
                    "sum": lambda: list(pool.map(plain_sum, plain_slices))})
    print(f"count_text, 256 Mi characters: 1 thread {len(big) / t['one'] / 1e9:.2f} G characters/s, "
          f"8 threads {len(big) / t['eight'] / 1e9:.2f} G characters/s; plain sum of its "
          f"{plain.nbytes / 2**20:.0f} MiB, 8 threads {plain.nbytes / t['sum'] / 2**30:.2f} GiB/s "
          f"(count_text: {plain.nbytes / t['eight'] / 2**30:.2f} GiB/s)")
    rows.append(("count_text 8 threads / 1 thread, 256 Mi characters", t["one"] / t["eight"],
                 ">= 5"))
    rows.append(("count_text 8 threads / plain sum of its bytes, 8 threads", t["sum"] / t["eight"],
                 "(ceiling 1)"))
    del big, slices, plain, plain_slices

    work.mkdir(parents=True, exist_ok=True)
    path = work / "python-1gib.utf8"
    data = text.encode("utf-8")
    if not path.exists() or path.stat().st_size != 1 << 30:
        with path.open("wb") as out:
            for _ in range((1 << 30) // len(data)):
                out.write(data)
            out.write(data[: (1 << 30) - out.tell()])
    record = json.loads(subprocess.run([cli, "-j", "1", "--json", "--total=never", str(path)],
                                       check=True, capture_output=True).stdout)
    mine = ruseng.count_file(path)
    if (mine.rus, mine.length, mine.encoding) != (record["rus"], record["length"],
                                                 record["encoding"]):
        sys.exit(f"count_file {mine} and ruseng-cli {record} disagree")
    t = rounds({"cli": lambda: subprocess.run([cli, "-j", "1", "--json", str(path)], check=True,
                                              stdout=subprocess.DEVNULL),
                "file": lambda: ruseng.count_file(path)})
    print(f"1 GiB file ({mine.encoding}): ruseng-cli -j 1 {t['cli']:.3f} s, "
          f"count_file {t['file']:.3f} s")
    rows.append(("count_file time / ruseng-cli -j 1 time, 1 GiB", t["file"] / t["cli"], "<= 1.1"))

    print("\nfigure | value | target")
    for name, value, target in rows:
        print(f"{name} | {value:.2f} x | {target}")


if __name__ == "__main__":
    main()
