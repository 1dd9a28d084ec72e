#!/usr/bin/env python3
"""jsonl_bench.py RUSENG_CLI CORPUS DATA_DIR: ruseng-cli --jsonl on JSON Lines
made from CORPUS, beside baselines timed in the same run, in turns.

  - `--jsonl --json -j 1` against `wc -l` and `jq -j .text` on the same file;
  - `--jsonl --min-share=50` on all cores against `wc -l`;
  - the .jsonl.zst at -j 1 against `zstd -dc` alone;
  - the Python loop (json.loads + ruseng.count_text) and ruseng.count_jsonl;
  - the peak memory of each mode, and of one line with a 1 GiB text field
    (refused by --jsonl-max-record, in bounded memory).

The documents (200 B to 20 KB, half with ASCII escaping) are made once by
make_jsonl.py in DATA_DIR. The command line's counts are checked against the
Python loop, and its filter output against the lines the loop keeps, before
anything is timed.
  RUSENG_BENCH_JSONL_MIB    size of the corpus (1024)
  RUSENG_BENCH_JSONL_RUNS   timed runs of each command, taken in turns (5)
  RUSENG_BENCH_JSONL_BIG_MIB  size of the one long text field (1024)
  RUSENG_BENCH_JSONL_BASELINE  another ruseng-cli (an earlier build), whose
                            `--jsonl --json -j 1` is timed in the same turns
  PYTHONPATH                where the ruseng module is
"""
import json
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import time

import ruseng


def cpu_name():
    model, flags = "unknown CPU", set()
    for line in open("/proc/cpuinfo"):
        if line.startswith("model name") and model == "unknown CPU":
            model = line.split(":", 1)[1].strip()
        if line.startswith("flags") and not flags:
            flags = set(line.split(":", 1)[1].split())
    units = [u for u in ("avx2", "avx512f", "avx512bw", "avx512dq", "avx512vl", "avx512vbmi",
                         "avx512_vbmi2", "avx512_vnni") if u in flags]
    return f"{model}, {os.cpu_count()} cores, {' '.join(units) or 'no AVX2'}"


def run(command, stdout=subprocess.DEVNULL):
    """Wall time in seconds and peak memory in MiB of one run."""
    start = time.perf_counter()
    done = subprocess.run(["/usr/bin/time", "-f", "%M", *command], stdout=stdout,
                          stderr=subprocess.PIPE, check=False)
    elapsed = time.perf_counter() - start
    if done.returncode not in (0, 1):
        sys.exit(f"FAIL: {command}: status {done.returncode}: {done.stderr.decode()[-500:]}")
    return elapsed, int(done.stderr.split()[-1]) / 1024


def shell(command):
    return run(["sh", "-c", command])


def main():
    cli, corpus, data = sys.argv[1], sys.argv[2], pathlib.Path(sys.argv[3])
    mib = int(os.environ.get("RUSENG_BENCH_JSONL_MIB", "1024"))
    runs = int(os.environ.get("RUSENG_BENCH_JSONL_RUNS", "5"))
    data.mkdir(parents=True, exist_ok=True)
    docs = data / f"docs-{mib}.jsonl"
    if not docs.exists():
        subprocess.run([sys.executable, pathlib.Path(__file__).with_name("make_jsonl.py"),
                        corpus, str(mib), docs.with_suffix(".part")], check=True)
        docs.with_suffix(".part").rename(docs)
    zst = docs.with_name(docs.name + ".zst")
    if not zst.exists():
        subprocess.run(["zstd", "-q", "-T0", "-f", docs, "-o", zst], check=True)
    print(f"== JSON Lines: {docs.stat().st_size / 2**20:.0f} MiB, "
          f"{sum(1 for _ in open(docs, 'rb'))} documents; {cpu_name()}")

    # The Python loop, timed once: its counts are the reference.
    start = time.perf_counter()
    sums = dict.fromkeys(("eng", "rus", "znak", "mathz", "probel", "replaced"), 0)
    kept = 0
    with open(docs, encoding="utf-8") as f:
        for line in f:
            result = ruseng.count_text(json.loads(line)["text"])
            for field in sums:
                sums[field] += getattr(result, field)
            kept += result.rus * 100 >= 50 * (result.rus + result.eng) and result.rus + result.eng > 0
    python_loop = time.perf_counter() - start
    start = time.perf_counter()
    counted = ruseng.count_jsonl(str(docs))
    count_jsonl = time.perf_counter() - start
    if int(counted.rus.sum()) != sums["rus"] or int(counted.eng.sum()) != sums["eng"]:
        sys.exit("FAIL: count_jsonl differs from the Python loop")

    for source in (docs, zst):
        out = subprocess.run([cli, "--jsonl", "--json", "--total=only", source], check=True,
                             capture_output=True).stdout.decode().splitlines()[-1]
        total = json.loads(out)
        if any(total[field] != sums[field] for field in sums):
            sys.exit(f"FAIL: {source}: {total} against the Python loop's {sums}")
        passing = subprocess.run(f"'{cli}' --jsonl --min-share=50 '{source}' | wc -l", shell=True,
                                 check=True, capture_output=True).stdout
        if int(passing) != kept:
            sys.exit(f"FAIL: {source}: {int(passing)} lines pass, the Python loop keeps {kept}")
    print(f"checked: the totals and the {kept} passing lines are the Python loop's")

    jq = shutil.which("jq")
    commands = {
        "wc -l": ["wc", "-l", str(docs)],
        "--jsonl --json -j 1": [cli, "--jsonl", "--json", "-j", "1", str(docs)],
        "--jsonl --json": [cli, "--jsonl", "--json", str(docs)],
        "--jsonl --min-share=50": [cli, "--jsonl", "--min-share=50", str(docs)],
        "--jsonl --min-share=50 -j 1": [cli, "--jsonl", "--min-share=50", "-j", "1", str(docs)],
        "zstd -dc": ["zstd", "-dc", str(zst)],
        ".zst --jsonl --json -j 1": [cli, "--jsonl", "--json", "-j", "1", str(zst)],
    }
    baseline = os.environ.get("RUSENG_BENCH_JSONL_BASELINE")
    if baseline:
        commands["baseline --jsonl --json -j 1"] = [baseline, "--jsonl", "--json", "-j", "1", str(docs)]
    times = {name: [] for name in commands}
    memory = {name: 0.0 for name in commands}
    for name, command in commands.items():  # once to warm the page cache
        run(command)
    for _ in range(runs):
        for name, command in commands.items():
            elapsed, peak = run(command)
            times[name].append(elapsed)
            memory[name] = max(memory[name], peak)
    median = {name: statistics.median(values) for name, values in times.items()}
    # jq takes some ten seconds a run: three, their median.
    jq_time = statistics.median(run([jq, "-j", ".text", str(docs)])[0]
                                for _ in range(3)) if jq else float("nan")

    # One line whose text field is 1 GiB: refused, its bytes not kept.
    big_mib = int(os.environ.get("RUSENG_BENCH_JSONL_BIG_MIB", "1024"))
    big = data / f"one-text-of-{big_mib}-mib.jsonl"
    if not big.exists():
        with open(big.with_suffix(".part"), "wb") as f:
            f.write(b'{"id":1,"text":"')
            chunk = "Привет, мир. ".encode() * (1 << 16)
            for _ in range((big_mib << 20) // len(chunk) + 1):
                f.write(chunk)
            f.write(b'"}\n{"id":2,"text":"ok"}\n')
        big.with_suffix(".part").rename(big)
    big_memory = {}
    for jobs in ("1", str(os.cpu_count())):
        big_memory[jobs] = run([cli, "--jsonl", "--json", "-j", jobs, str(big)])[1]

    size = docs.stat().st_size
    def speed(name):
        return f"{size / median[name] / 1e9:.2f} GB/s"
    rows = [
        ("`--jsonl --json -j 1` / `wc -l`", f"{median['--jsonl --json -j 1'] / median['wc -l']:.2f} × ({speed('--jsonl --json -j 1')})", "≤ 3"),
        ("`--jsonl --json -j 1` / `jq -j .text`", f"{median['--jsonl --json -j 1'] / jq_time:.3f} × (jq {size / jq_time / 1e9:.3f} GB/s, median of 3)", "≤ 0.05"),
        ("`--jsonl --min-share=50`, all cores / `wc -l`", f"{median['--jsonl --min-share=50'] / median['wc -l']:.2f} × ({speed('--jsonl --min-share=50')})", "≤ 0.5"),
        ("`--jsonl --min-share=50 -j 1` / `wc -l`", f"{median['--jsonl --min-share=50 -j 1'] / median['wc -l']:.2f} ×", "—"),
        ("`--jsonl --json`, all cores / `wc -l`", f"{median['--jsonl --json'] / median['wc -l']:.2f} × ({speed('--jsonl --json')})", "—"),
        ("`.jsonl.zst --jsonl --json -j 1` / `zstd -dc`", f"{median['.zst --jsonl --json -j 1'] / median['zstd -dc']:.2f} ×", "≤ 1.3"),
        ("Python loop `json.loads` + `ruseng.count_text`", f"{python_loop:.1f} s ({size / python_loop / 1e6:.0f} MB/s, one run)", "—"),
        ("Python `ruseng.count_jsonl`", f"{count_jsonl:.2f} s ({size / count_jsonl / 1e9:.2f} GB/s, one run)", "—"),
        ("peak memory `--jsonl --json`, -j 1 / all cores", f"{memory['--jsonl --json -j 1']:.0f} / {memory['--jsonl --json']:.0f} MiB", "constant"),
        (f"peak memory, one text field of {big_mib} MiB refused, -j 1 / all cores", f"{big_memory['1']:.0f} / {big_memory[str(os.cpu_count())]:.0f} MiB", "constant"),
    ]
    if baseline:
        rows.insert(1, ("`--jsonl --json -j 1` / the same of the baseline build",
                        f"{median['--jsonl --json -j 1'] / median['baseline --jsonl --json -j 1']:.2f} × "
                        f"(baseline {speed('baseline --jsonl --json -j 1')})", "—"))
    print(f"medians of {runs} runs taken in turns; wc -l {median['wc -l']:.3f} s, "
          f"zstd -dc {median['zstd -dc']:.3f} s")
    print("| figure | value | target |\n|---|---|---|")
    for row in rows:
        print("| " + " | ".join(row) + " |")


if __name__ == "__main__":
    main()
