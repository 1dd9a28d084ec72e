#!/usr/bin/env python3
"""make_jsonl.py CORPUS MIB OUT: JSON Lines of documents cut from CORPUS.

Each line is {"id","url","text"}; the texts are runs of whole lines of the
corpus of 200 B to 20 KB, taken in turn from a random place, and every other
document is written with Python's default ASCII escaping (\\uXXXX). Stops
once OUT holds MIB mebibytes. The same arguments make the same file."""
import json
import random
import sys


def main():
    corpus, mib, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    with open(corpus, encoding="utf-8") as f:
        lines = f.read().splitlines(keepends=True)
    rng = random.Random(24)
    limit = mib << 20
    written = 0
    number = 0
    with open(out, "w", encoding="utf-8", newline="\n") as f:
        while written < limit:
            size = int(200 * (100 ** rng.random()))  # 200 B to 20 KB, log-uniform
            at = rng.randrange(len(lines))
            parts, length = [], 0
            while length < size:
                parts.append(lines[at])
                length += len(lines[at].encode("utf-8"))
                at = (at + 1) % len(lines)
            record = {"id": f"doc-{number}", "url": f"https://example.org/{number}",
                      "text": "".join(parts)}
            line = json.dumps(record, ensure_ascii=number % 2 == 0) + "\n"
            f.write(line)
            written += len(line.encode("utf-8"))
            number += 1


if __name__ == "__main__":
    main()
