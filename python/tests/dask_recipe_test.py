"""The Dask recipe of the README: a LocalCluster of worker processes counts
batches of files with the ruseng module, and the summed counts must be those
of one run of ruseng-cli over the same files. Exits 77 (skipped) when Dask's
distributed is not installed.

    dask_recipe_test.py RUSENG_CLI DATA_DIR
"""
import json
import os
import pathlib
import subprocess
import sys
import tempfile

try:
    from dask.distributed import Client, LocalCluster
except ImportError:
    print("dask.distributed is not installed: skipped")
    sys.exit(77)

FIELDS = ("eng", "rus", "znak", "mathz", "probel")


def count_batch(paths):
    """The summed counts and replaced characters of UTF-8 files."""
    import ruseng

    sums = dict.fromkeys(FIELDS + ("replaced",), 0)
    for path in paths:
        result = ruseng.count_text(pathlib.Path(path).read_bytes().decode("utf-8"))
        for field in FIELDS + ("replaced",):
            sums[field] += getattr(result, field)
    return sums


def main():
    cli, data = sys.argv[1], pathlib.Path(sys.argv[2])
    with tempfile.TemporaryDirectory() as work:
        files = []
        text = (data / "utf8.txt").read_text(encoding="utf-8")
        for k in range(40):
            path = pathlib.Path(work) / f"{k:02}.txt"
            path.write_text(text * (k + 1), encoding="utf-8")
            files.append(str(path))
        batches = [files[k : k + 7] for k in range(0, len(files), 7)]
        # Worker processes find the module where this one does.
        os.environ["PYTHONPATH"] = os.pathsep.join(sys.path)
        with LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                          dashboard_address=None) as cluster, Client(cluster) as client:
            parts = client.gather(client.map(count_batch, batches))
        merged = {field: sum(part[field] for part in parts) for field in parts[0]}
        direct = json.loads(subprocess.run([cli, "--json", "--total=only", *files],
                                           check=True, capture_output=True).stdout)
        expected = {field: direct[field] for field in merged}
        if merged != expected:
            print(f"FAIL: Dask {merged}, ruseng-cli {expected}")
            sys.exit(1)
        print(f"the {len(batches)} batches on the cluster give the direct run's counts: {merged}")


if __name__ == "__main__":
    main()
