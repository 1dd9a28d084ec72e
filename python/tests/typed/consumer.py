"""A small typed user of ruseng, checked with mypy --strict against the
package's stub."""

import operator
from functools import reduce

import numpy
import numpy.typing

import ruseng


def share_of(texts: list[str]) -> float:
    results: list[ruseng.TextResult] = [ruseng.count_text(t) for t in texts]
    total: ruseng.TextResult = sum(results[1:], results[0])
    return total.ratio


def russian_rows(texts: list[str]) -> numpy.typing.NDArray[numpy.bool_]:
    counts: ruseng.Counts = ruseng.count_many(texts, threads=2)
    return counts.rus > counts.eng


def files(paths: list[str]) -> ruseng.Result:
    results = [ruseng.count_file(p, encoding="auto", decompress=True) for p in paths]
    encodings: list[str] = [r.encoding for r in results]
    compressions: list[str | None] = [r.compression for r in results]
    assert len(encodings) == len(compressions)
    return reduce(operator.add, results)


def raw(data: bytes, buffer: bytearray, view: memoryview) -> int:
    first: ruseng.Result = ruseng.analyze_text(data)
    second: ruseng.FileResult = ruseng.count_bytes(buffer, encoding="koi8-r")
    eng, rus, *rest = ruseng.analyze_text(view)
    return first.length + second.ill_formed + int(eng) + int(rus) + len(rest)
