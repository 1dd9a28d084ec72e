#!/usr/bin/env python3
"""python_census.py CENSUS_TIMER_LIBRARY [MIB]

The Python module against the C++ census on the same 1 GiB (or MIB) of mixed
Windows-1251 text in memory: ruseng.analyze_text on a bytes object beside
AnalyzeText called from the same process on the very same bytes (through
ctypes and the census_timer library), best of several runs each, taken in
turns, with the ratio of their times (target: Python within 1.1 x the C++
time); then the module on a thread pool, one slice per thread, against one
thread. The results are checked to agree before anything is timed. Needs
`ruseng` on PYTHONPATH.
"""

import concurrent.futures
import ctypes
import os
import random
import sys
import time

import ruseng

RUNS = 5
ROUNDS = 3


def mixed_block(size):
    # Russian and English letters, digits, signs and line breaks.
    rng = random.Random(1251)
    alphabet = (bytes(range(0xE0, 0x100)) * 3 + b"abcdefghijklmnopqrstuvwxyz" * 3 +
                b"  \r\n0123456789+-=.,;%" + b"\xa8\xb8\xab\xbb\x97")
    return bytes(rng.choice(alphabet) for _ in range(size))


def best_of(runs, call):
    best = float("inf")
    for _ in range(runs):
        start = time.perf_counter()
        call()
        best = min(best, time.perf_counter() - start)
    return best


def main():
    timer = ctypes.CDLL(sys.argv[1]).RusengTimeAnalyzeText
    timer.restype = ctypes.c_double
    timer.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.c_int, ctypes.c_char_p]
    mib = int(sys.argv[2]) if len(sys.argv) > 2 else 1024
    data = mixed_block(1 << 20) * mib
    result = ruseng.analyze_text(data)
    percent = ctypes.create_string_buffer(8)

    cpp_seconds = py_seconds = float("inf")
    # Rounds of each in turn, so that both see the same machine.
    for _ in range(ROUNDS):
        cpp_seconds = min(cpp_seconds, timer(data, len(data), RUNS, percent))
        if percent.value.decode() != result.percent_text or result.length != len(data):
            sys.exit(f"the module and the C++ census disagree: {result!r}, {percent.value}")
        py_seconds = min(py_seconds, best_of(RUNS, lambda: ruseng.analyze_text(data)))

    gb = len(data) / 1e9
    print(f"{mib} MiB of mixed Windows-1251 text in memory, best of {RUNS * ROUNDS}:")
    print(f"  C++ AnalyzeText          {cpp_seconds * 1e3:8.1f} ms  {gb / cpp_seconds:6.2f} GB/s")
    print(f"  ruseng.analyze_text      {py_seconds * 1e3:8.1f} ms  {gb / py_seconds:6.2f} GB/s")
    print(f"  Python / C++ time        {py_seconds / cpp_seconds:8.2f} x   (target <= 1.1)")

    threads = min(8, os.cpu_count() or 1)
    view = memoryview(data)
    step = len(data) // threads
    slices = [view[i * step:(i + 1) * step if i + 1 < threads else len(data)]
              for i in range(threads)]
    with concurrent.futures.ThreadPoolExecutor(threads) as pool:
        parts = list(pool.map(ruseng.analyze_text, slices))
        if sum(p.rus for p in parts) != result.rus or sum(p.eng for p in parts) != result.eng:
            sys.exit("the slices do not add up to the whole")
        pool_seconds = best_of(RUNS, lambda: list(pool.map(ruseng.analyze_text, slices)))
    print(f"  {threads} threads, a slice each  {pool_seconds * 1e3:6.1f} ms  "
          f"{gb / pool_seconds:6.2f} GB/s, {py_seconds / pool_seconds:.2f} x one thread")


if __name__ == "__main__":
    main()
