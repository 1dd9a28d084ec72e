"""The README's two Dask recipes on a LocalCluster of worker processes, each
total against one run of ruseng-cli --total=only over the same files:
  (a) a bag of paths mapped through ruseng.count_file and folded with +, on
      files in UTF-8, Windows-1251 and KOI8-R, gzip and zstd among them;
  (b) JSON Lines shards read by dask.dataframe and counted a partition at a
      time by ruseng.count_many, each document also written as a file;
  (c) the same shards gzipped, a bag of them mapped through
      ruseng.count_jsonl, against those files and ruseng-cli --jsonl.
Exits 77 (skipped) when Dask's distributed is not installed.

    dask_recipe_test.py RUSENG_CLI DATA_DIR
"""
import gzip
import json
import operator
import os
import pathlib
import subprocess
import sys
import tempfile

try:
    import dask.bag
    import dask.dataframe
    import pandas
    from dask.distributed import Client, LocalCluster
except ImportError:
    print("dask.distributed is not installed: skipped")
    sys.exit(77)

import ruseng

FIELDS = ("eng", "rus", "znak", "mathz", "probel", "length", "replaced")


def direct(cli, files):
    """The total record of one run of the command line."""
    out = subprocess.run([cli, "--json", "--total=only", *map(str, files)], check=True,
                         capture_output=True).stdout
    record = json.loads(out)
    return {field: record[field] for field in FIELDS}


def mixed_corpus(data, work):
    """Files of one Russian text in several encodings, some compressed."""
    text = (data / "utf8.txt").read_text(encoding="utf-8")
    files = []
    for k in range(24):
        body = (text * (k + 1)).encode(["utf-8", "cp1251", "koi8-r"][k % 3])
        path = work / f"{k:02}.txt"
        if k % 4 == 1:
            path, body = path.with_suffix(".txt.gz"), gzip.compress(body)
        path.write_bytes(body)
        if k % 4 == 3:
            subprocess.run(["zstd", "-q", "--rm", str(path)], check=True)
            path = path.with_suffix(".txt.zst")
        files.append(path)
    return files


def count_partition(frame):
    """Recipe (b)'s step: the census of a partition's texts, one row each."""
    return ruseng.count_many(frame["text"]).to_pandas()[list(FIELDS)]


def shard_counts(path):
    """Recipe (c)'s step: the summed counts of a gzip shard's documents."""
    import gzip, ruseng

    counts = ruseng.count_jsonl(gzip.open(path).read())
    return {field: int(getattr(counts, field).sum()) for field in FIELDS}


def main():
    cli, data = sys.argv[1], pathlib.Path(sys.argv[2])
    with tempfile.TemporaryDirectory() as name:
        work = pathlib.Path(name)
        files = mixed_corpus(data, work)
        text = (data / "utf8.txt").read_text(encoding="utf-8")
        shards, documents = [], []
        for s in range(3):
            shard = work / f"shard-{s}.jsonl"
            with shard.open("w", encoding="utf-8") as out:
                for d in range(10):
                    doc = f"{s}-{d}: " + text[: 20 * (d + 1)] + " 😀" * (d % 2)
                    out.write(json.dumps({"id": f"{s}-{d}", "text": doc}) + "\n")
                    path = work / f"doc-{s}-{d}.txt"
                    path.write_text(doc, encoding="utf-8")
                    documents.append(path)
            shards.append(str(shard))
        gzipped = []
        for shard in shards:
            path = pathlib.Path(shard + ".gz")
            path.write_bytes(gzip.compress(pathlib.Path(shard).read_bytes()))
            gzipped.append(str(path))

        # Worker processes find the module where this one does.
        os.environ["PYTHONPATH"] = os.pathsep.join(sys.path)
        with LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                          dashboard_address=None) as cluster, Client(cluster):
            # (a)
            total = (dask.bag.from_sequence([str(f) for f in files], npartitions=4)
                     .map(ruseng.count_file).fold(operator.add).compute())
            # (b)
            frame = dask.dataframe.read_json(shards, lines=True, blocksize=None)
            meta = pandas.DataFrame({field: pandas.Series(dtype="uint64") for field in FIELDS})
            sums = frame.map_partitions(count_partition, meta=meta).sum().compute()
            # (c)
            parts = dask.bag.from_sequence(gzipped, npartitions=3).map(shard_counts).compute()
            jsonl = {field: sum(part[field] for part in parts) for field in FIELDS}

        failed = False
        for recipe, got, paths in [("count_file", {f: getattr(total, f) for f in FIELDS}, files),
                                   ("count_many", {f: int(sums[f]) for f in FIELDS}, documents),
                                   ("count_jsonl", jsonl, documents)]:
            expected = direct(cli, paths)
            if got != expected:
                print(f"FAIL: {recipe} on the cluster {got}, ruseng-cli {expected}")
                failed = True
            else:
                print(f"{recipe} on the cluster gives ruseng-cli's total over {len(paths)} files: {got}")
        out = subprocess.run([cli, "--jsonl", "--json", "--total=only", *gzipped], check=True,
                             capture_output=True).stdout.decode().splitlines()[-1]
        record = json.loads(out)
        if {field: record[field] for field in FIELDS} != jsonl:
            print(f"FAIL: count_jsonl on the cluster {jsonl}, ruseng-cli --jsonl {record}")
            failed = True
        sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
