"""The Python module against the census's own examples, the window's way
of counting pasted text and the command line's records. RUSENG_CLI names the
command line and RUSENG_CLI_DATA its test files; without them the tests
against it are skipped."""

import array
import gzip
import json
import mmap
import os
import pathlib
import pickle
import random
import re
import subprocess
import sys
import tempfile
import threading
import unittest

import ruseng

try:
    import numpy
except ImportError:
    numpy = None
try:
    import pandas
except ImportError:
    pandas = None

CLI = os.environ.get("RUSENG_CLI")
CLI_DATA = os.environ.get("RUSENG_CLI_DATA")

# "ab", CR LF, "вг" in Windows-1251, and its report.
AB_VG = b"ab\r\n\xe2\xe3"
AB_VG_REPORT = "\r\n".join([
    "Англиских букв 2",
    "Русских букв 2",
    "Знаков 0",
    "Цифр и (мат знаков 0-9,%,/,+,-,*,\\)  0",
    "Всего пробелов 2",
    "Всего длина текста 6",
    "Процентное соотношение RUS/ENG = 50%",
]).encode("cp1251")


def counts(result):
    return (result.eng, result.rus, result.znak, result.mathz, result.probel,
            result.length, result.percent_text)


class AnalyzeText(unittest.TestCase):
    def test_report_of_the_worked_example(self):
        result = ruseng.analyze_text(AB_VG)
        self.assertEqual(counts(result), (2, 2, 0, 0, 2, 6, "50%"))
        self.assertEqual(result.ratio, 0.5)
        self.assertEqual(result.report_text, AB_VG_REPORT)
        self.assertEqual(len(result.report_text), 160)

    def test_classes_and_shares(self):
        cases = [
            (b"", (0, 0, 0, 0, 0, 0, "0%")),
            (b"2+2=4%", (0, 0, 2, 4, 0, 6, "0%")),
            (b"\xa8\xb8", (0, 0, 2, 0, 0, 2, "0%")),  # Ё and ё are signs
            (b"\t\xa0\x7f", (0, 0, 2, 0, 1, 3, "0%")),
            (b"\xe0", (0, 1, 0, 0, 0, 1, "100%")),
            (b"\xe0ab", (2, 1, 0, 0, 0, 3, "33%")),
            (b"\xe0" * 3 + b"a" * 37, (37, 3, 0, 0, 0, 40, "7%")),
            (b"\xe0" + b"a" * 7, (7, 1, 0, 0, 0, 8, "13%")),
        ]
        for data, expected in cases:
            with self.subTest(data=data):
                self.assertEqual(counts(ruseng.analyze_text(data)), expected)
        self.assertEqual(ruseng.analyze_text(b"\xe0" * 3 + b"a" * 37).ratio, 3 / 40)

    def test_every_bytes_like_object(self):
        objects = [bytearray(AB_VG), memoryview(AB_VG), memoryview(b"xx" + AB_VG)[2:],
                   array.array("B", AB_VG)]
        if numpy is not None:
            objects.append(numpy.frombuffer(AB_VG, dtype=numpy.uint8))
        for data in objects:
            with self.subTest(type=type(data).__name__):
                self.assertEqual(ruseng.analyze_text(data).report_text, AB_VG_REPORT)

    def test_str_and_other_objects_are_refused(self):
        for data in ["ab\r\nвг", 42, None]:
            with self.subTest(data=data):
                with self.assertRaises(TypeError):
                    ruseng.analyze_text(data)

    @unittest.skipIf(numpy is None, "numpy is not installed")
    def test_a_strided_array_is_refused(self):
        # NumPy says so with ValueError, other exporters with BufferError.
        with self.assertRaises((BufferError, ValueError)):
            ruseng.analyze_text(numpy.zeros(8, dtype=numpy.uint8)[::2])

    def test_reads_in_place_with_the_lock_released(self):
        # While the census reads the bytearray it is exported and cannot be
        # resized; the main thread sees that only if the lock is released
        # during the count.
        data = bytearray(b"\xe0a" * (32 << 20))
        done = threading.Event()
        seen = []

        def count():
            for _ in range(50):
                if seen:
                    break
                ruseng.analyze_text(data)
            done.set()

        worker = threading.Thread(target=count)
        worker.start()
        while not done.is_set() and not seen:
            try:
                data.append(0)
                data.pop()
            except BufferError:
                seen.append(True)
        worker.join()
        self.assertTrue(seen, "the main thread never ran during a count")


class CountText(unittest.TestCase):
    def test_as_the_window_counts_pasted_text(self):
        cases = [
            ("ab\nвг", (2, 2, 0, 0, 2, 6, "50%"), 0),
            ("ab\r\nвг", (2, 2, 0, 0, 2, 6, "50%"), 0),
            ("ab\rвг", (2, 2, 0, 0, 2, 6, "50%"), 0),
            ("a\u2028b\u2029", (2, 0, 0, 0, 4, 6, "0%"), 0),
            # Й composes; Cyrillic е with an acute does not, and the acute is "?".
            ("И\u0306 е\u0301", (0, 2, 1, 0, 1, 4, "100%"), 1),
            ("e\u0301", (0, 0, 1, 0, 0, 1, "0%"), 1),  # é, composed, has no form
            ("日本 😀", (0, 0, 3, 0, 1, 4, "0%"), 3),
            ("\ud800x", (1, 0, 1, 0, 0, 2, "0%"), 1),  # a lone surrogate
            ("Ёё №", (0, 0, 3, 0, 1, 4, "0%"), 0),
        ]
        for text, expected, replaced in cases:
            with self.subTest(text=text):
                result = ruseng.count_text(text)
                self.assertEqual(counts(result), expected)
                self.assertEqual(result.replaced, replaced)

    def test_report_as_the_bytes_census(self):
        result = ruseng.count_text("ab\nвг")
        self.assertEqual(result.report_text, AB_VG_REPORT)
        self.assertEqual(result.ratio, 0.5)

    def test_bytes_are_refused(self):
        with self.assertRaises(TypeError):
            ruseng.count_text(AB_VG)


class StrInPlace(unittest.TestCase):
    """A str is read in its own storage, 1, 2 or 4 bytes a code point."""

    def test_each_kind(self):
        cases = [
            # 1 byte: ASCII and Latin-1, whose no-break space and guillemets
            # have Windows-1251 forms and é has none.
            ("ab\r\n\rc\n", (3, 0, 0, 0, 6, 9, "0%"), 0),
            ("\xa0«é»", (0, 0, 4, 0, 0, 4, "0%"), 1),
            # 2 bytes: each surrogate a character of its own, as Python
            # counts them, even two that would make a pair in UTF-16.
            ("вг\ud83d\ude00", (0, 2, 2, 0, 0, 4, "100%"), 2),
            ("\udc00\u0301", (0, 0, 2, 0, 0, 2, "0%"), 2),
            # 4 bytes: an astral character is one "?", a lone surrogate too.
            ("😀в\ud800\n", (0, 1, 2, 0, 2, 5, "100%"), 2),
            ("😀е\u0308", (0, 0, 2, 0, 0, 2, "0%"), 1),  # ё composed, a sign
        ]
        for text, expected, replaced in cases:
            with self.subTest(text=text):
                result = ruseng.count_text(text)
                self.assertEqual(counts(result), expected)
                self.assertEqual(result.replaced, replaced)

    def test_long_text_of_each_kind_as_its_utf8(self):
        # Past the pieces the str is read in, with a combining mark, a CR LF
        # and a lone CR at every place around each cut; the UTF-8 census
        # of the same text is the reference.
        unit = "и\u0306ab е\u0301\r\nд\rи\u0306\u0306"
        for extra in ["", "\xe9", "ж", "😀"]:
            text = (unit + extra) * 20000
            with self.subTest(kind=extra or "ascii"):
                result = ruseng.count_text(text)
                expected = ruseng.count_bytes(text.encode("utf-8"), encoding="utf-8")
                self.assertEqual(tuple(result)[:6], tuple(expected)[:6])
                self.assertEqual(result.replaced, expected.replaced)


class AgainstTheUtf8Census(unittest.TestCase):
    """count_text and count_many against the UTF-8 census of each str's UTF-8
    form, a surrogate as U+FFFD, on generated strings of each kind."""

    KINDS = ("aZ \t\r\n0(,.\\^=\x00\x7f\x80\x98\xa0\xab\xe9\xffЖяАёЁ\u0300\u0301\u0306"
             "\u0308\u0483еИ—№€\u2028\u2029\u4e00\ufeff\ufffd\uffff\ud800\udbff\udc00\udfff"
             "\U00010000\U0001F600\U0001D165")
    FIELDS = ("eng", "rus", "znak", "mathz", "probel", "length", "replaced")

    @staticmethod
    def utf8(text):
        return re.sub("[\ud800-\udfff]", "\ufffd", text).encode("utf-8")

    def test_generated_strings_of_every_kind(self):
        rng = random.Random(25)
        texts = []
        for end, common in [(0x100, "ab, .\n1"), (0x10000, "оеан тs,\n1"), (0x110000, "оеан т\n")]:
            alphabet = [c for c in self.KINDS if ord(c) < end]
            for size in list(range(100)) + [255, 256, 257, 1000, 5000]:
                for rare in (0.5, 0.03):
                    text = "".join(rng.choice(alphabet) if rng.random() < rare else
                                   rng.choice(common) for _ in range(size))
                    # A U+FEFF that starts UTF-8 is a byte order mark.
                    texts.append("a" + text if text.startswith("\ufeff") else text)
        many = ruseng.count_many(texts, threads=4)
        for k, text in enumerate(texts):
            want = ruseng.count_bytes(self.utf8(text), encoding="utf-8")
            want = tuple(want)[:6] + (want.replaced,)
            got = ruseng.count_text(text)
            with self.subTest(k=k, text=text[:40]):
                self.assertEqual(tuple(got)[:6] + (got.replaced,), want)
                self.assertEqual(tuple(int(getattr(many, f)[k]) for f in self.FIELDS), want)


class ResultsAsValues(unittest.TestCase):
    def test_equal_hash_unpack_and_dict(self):
        a, b = ruseng.count_text("ab\nвг"), ruseng.count_text("ab\r\nвг")
        self.assertEqual(a, b)
        self.assertEqual(hash(a), hash(b))
        self.assertNotEqual(a, ruseng.count_text("ab"))
        # A TextResult is not a Result with the same counts.
        self.assertNotEqual(ruseng.analyze_text(AB_VG), a)
        eng, rus, znak, mathz, probel, length, ratio, percent, replaced = a
        self.assertEqual((eng, rus, probel, length, ratio, percent), (2, 2, 2, 6, 0.5, "50%"))
        self.assertEqual(list(a._asdict()), list(type(a)._fields))
        self.assertEqual(a._asdict()["replaced"], replaced)
        self.assertEqual(len({a, b}), 1)

    def test_sum_is_the_count_of_the_concatenation(self):
        texts = ["ab ", "вг 12+", "日本", ""]
        total = sum(ruseng.count_text(t) for t in texts)
        self.assertEqual(total, ruseng.count_text("".join(texts)))
        self.assertIsInstance(total, ruseng.TextResult)
        raw = [t.encode("cp1251", "replace") for t in texts]
        self.assertEqual(sum(map(ruseng.analyze_text, raw)), ruseng.analyze_text(b"".join(raw)))
        files = ruseng.count_bytes(b"ab") + ruseng.count_bytes("вг".encode("koi8-r"))
        self.assertEqual(type(files), ruseng.TextResult)
        self.assertEqual(files.percent_text, "50%")

    def test_pickled_in_one_process_read_in_another(self):
        values = [ruseng.analyze_text(AB_VG), ruseng.count_text("ab\nвг 😀"),
                  ruseng.count_bytes(gzip.compress("привет".encode("koi8-r"))),
                  ruseng.count_text, ruseng.count_many, ruseng.count_file]
        if numpy is not None:
            values.append(ruseng.count_many(["ab", "вг"]))
        data = pickle.dumps(values)
        script = ("import pickle, sys, ruseng; values = pickle.load(sys.stdin.buffer); "
                  "values[-1] = [list(values[-1].eng), values[-1].percent_text] "
                  "if isinstance(values[-1], ruseng.Counts) else values[-1]; "
                  "print(repr([v if not callable(v) else v.__name__ for v in values]))")
        out = subprocess.run([sys.executable, "-c", script], input=data, capture_output=True,
                             check=True).stdout.decode()
        expected = values[:6] if numpy is None else values[:6] + [[[2, 0], ["0%", "100%"]]]
        expected = [v if not callable(v) else v.__name__ for v in expected]
        self.assertEqual(out.strip(), repr(expected))


@unittest.skipIf(numpy is None, "numpy is not installed")
class CountMany(unittest.TestCase):
    TEXTS = ["ab\nвг", "", "日本 😀", "é\u0301x", "Ёё №", "\ud800"]

    def rows(self, result):
        return [tuple(int(getattr(result, f)[k]) for f in
                      ("eng", "rus", "znak", "mathz", "probel", "length", "replaced"))
                + (float(result.ratio[k]), result.percent_text[k]) for k in range(len(result))]

    def test_each_sequence_as_count_text(self):
        expected = [tuple(ruseng.count_text(t)[:6]) + (ruseng.count_text(t).replaced,)
                    + (ruseng.count_text(t).ratio, ruseng.count_text(t).percent_text)
                    for t in self.TEXTS]
        columns = [self.TEXTS, tuple(self.TEXTS), numpy.array(self.TEXTS, dtype=object)]
        if pandas is not None:
            columns.append(pandas.Series(self.TEXTS))
        for texts in columns:
            for threads in (1, 3, 0):
                with self.subTest(type=type(texts).__name__, threads=threads):
                    result = ruseng.count_many(texts, threads=threads)
                    self.assertEqual(self.rows(result), expected)
                    self.assertEqual(result.eng.dtype, numpy.uint64)
                    self.assertEqual(result.ratio.dtype, numpy.float64)

    def test_many_documents_on_threads(self):
        texts = [("вг" * (k % 7) + "ab" * (k % 5) + "\n") * (k % 300) for k in range(5000)]
        one = ruseng.count_many(texts, threads=1)
        many = ruseng.count_many(texts, threads=8)
        for field in ("eng", "rus", "probel", "ratio"):
            self.assertTrue(numpy.array_equal(getattr(one, field), getattr(many, field)))
        self.assertEqual(many.total(), sum(map(ruseng.count_text, texts)))

    def test_documents_given_back_as_they_were(self):
        # Each document is held while it is counted and given back after,
        # also when an item is refused; one object may be many documents.
        word, other = "вг" * 300, "ab" * 2000
        cases = [("same str many times", [word] * 3000 + [other], None),
                 ("tuple", tuple([word, other] * 1500), None),
                 ("refused after many", [word] * 10000 + [other, None], TypeError),
                 ("bytes that cannot be read", [word] * 3000 + [gzip.compress(b"a")[:-4]],
                  ValueError)]
        for name, texts, error in cases:
            for threads in (1, 8):
                with self.subTest(name, threads=threads):
                    before = sys.getrefcount(word), sys.getrefcount(other)
                    if error is None:
                        self.assertEqual(ruseng.count_many(texts, threads=threads).total(),
                                         sum(map(ruseng.count_text, texts)))
                    else:
                        with self.assertRaises(error):
                            ruseng.count_many(texts, threads=threads)
                    self.assertEqual((sys.getrefcount(word), sys.getrefcount(other)), before)

    def test_bytes_as_the_command_line_reads_them(self):
        koi8 = "привет, мир".encode("koi8-r")
        items = [b"ab", bytearray("вг".encode("utf-8")), memoryview(koi8),
                 numpy.frombuffer(koi8, dtype=numpy.uint8), gzip.compress(koi8)]
        result = ruseng.count_many(items)
        self.assertEqual(list(result.rus), [0, 2, 9, 9, 9])
        self.assertEqual(list(ruseng.count_many([koi8], encoding="windows-1251").rus), [9])

    def test_refused_items_named_by_index(self):
        cases = [(["a", None], "item 1 is NoneType"), (["a", "b", 3], "item 2 is int"),
                 ([b"ok", gzip.compress(b"abc")[:-4]], "item 1: truncated gzip data")]
        for texts, message in cases:
            with self.subTest(message=message):
                with self.assertRaisesRegex((TypeError, ValueError), message):
                    ruseng.count_many(texts)
        with self.assertRaises(TypeError):
            ruseng.count_many("not a column")

    @unittest.skipIf(pandas is None, "pandas is not installed")
    def test_to_pandas_keeps_the_series_labels(self):
        series = pandas.Series(["ab", "вг"], index=["x", "y"])
        frame = ruseng.count_many(series).to_pandas()
        self.assertEqual(list(frame.index), ["x", "y"])
        self.assertEqual(list(frame["rus"]), [0, 2])
        self.assertEqual(list(frame["percent_text"]), ["0%", "100%"])
        self.assertEqual(len(ruseng.count_many([])), 0)


class CountBytesAndFiles(unittest.TestCase):
    def test_every_bytes_like_object(self):
        koi8 = "ab привет".encode("koi8-r")
        with tempfile.TemporaryFile() as f:
            f.write(koi8)
            f.flush()
            objects = [koi8, bytearray(koi8), memoryview(koi8),
                       mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ)]
            if numpy is not None:
                objects.append(numpy.frombuffer(koi8, dtype=numpy.uint8))
            for data in objects:
                with self.subTest(type=type(data).__name__):
                    result = ruseng.count_bytes(data)
                    self.assertEqual((result.eng, result.rus, result.encoding), (2, 6, "koi8-r"))
            objects[-1 if numpy is None else -2].close()

    def test_errors_are_pythons_own(self):
        with tempfile.TemporaryDirectory() as work:
            truncated = pathlib.Path(work, "cut.zst")
            full = subprocess.run(["zstd", "-q", "-c"], input=b"abc" * 1000, capture_output=True)
            truncated.write_bytes(full.stdout[:-5] if full.returncode == 0 else b"")
            cases = [
                (lambda: ruseng.count_file(pathlib.Path(work, "missing")), FileNotFoundError),
                (lambda: ruseng.count_file(work), IsADirectoryError),
                (lambda: ruseng.count_bytes(b"ab", encoding="no-such"), LookupError),
                (lambda: ruseng.count_bytes(gzip.compress(b"abc")[:-4]), ValueError),
                (lambda: ruseng.count_bytes("str"), TypeError),
            ]
            if full.returncode == 0:
                cases.append((lambda: ruseng.count_file(truncated), ValueError))
            for call, error in cases:
                with self.subTest(error=error.__name__):
                    with self.assertRaises(error):
                        call()
            with self.assertRaisesRegex(FileNotFoundError, "missing"):
                ruseng.count_file(os.path.join(work, "missing"))

    @unittest.skipUnless(CLI and CLI_DATA, "RUSENG_CLI and RUSENG_CLI_DATA are not set")
    def test_every_fixture_as_the_command_line(self):
        fields = ("eng", "rus", "znak", "mathz", "probel", "length", "ratio", "percent",
                  "replaced", "encoding", "confidence", "compression")
        for path in sorted(pathlib.Path(CLI_DATA).iterdir()):
            with self.subTest(file=path.name):
                out = subprocess.run([CLI, "--json", "--total=never", str(path)],
                                     capture_output=True, check=True).stdout
                record = json.loads(out)
                result = ruseng.count_file(path)
                mine = result._asdict()
                mine["percent"] = mine.pop("percent_text")
                self.assertEqual({f: mine[f] for f in fields}, {f: record[f] for f in fields})
                self.assertEqual(ruseng.count_bytes(path.read_bytes()), result)
@unittest.skipIf(numpy is None, "NumPy is not installed")
class CountJsonl(unittest.TestCase):
    TEXTS = ["Привет, world", "Ёжик — «ёж»\n\tи\u0306", "日本語 \U0001F600", "nul\0in",
             "", "a\ud800b", "zz 1+2=3"]

    def corpus(self):
        lines = []
        for k, text in enumerate(self.TEXTS * 3):
            # Half written with Python's default ASCII escaping; a lone
            # surrogate can only be written so.
            ascii_only = k % 2 == 0 or "\ud800" in text
            lines.append(json.dumps({"id": f"d{k}" if k % 3 else k, "url": "u", "text": text},
                                    ensure_ascii=ascii_only))
        lines.insert(4, "not json")
        lines.insert(7, json.dumps({"id": 99, "body": "x"}))
        lines.insert(9, "")
        return ("\n".join(lines) + "\n").encode("utf-8", "surrogatepass")

    def test_the_python_loop_gives_the_same_counts(self):
        data = self.corpus()
        errors = []
        got = ruseng.count_jsonl(data, errors=errors)
        texts, ids = [], []
        for line in data.decode("utf-8", "surrogatepass").splitlines():
            try:
                record = json.loads(line)
            except ValueError:
                continue
            if isinstance(record.get("text"), str):
                texts.append(record["text"])
                ids.append(record["id"])
        self.assertEqual(len(got), len(texts))
        self.assertEqual(list(got.index), ids)
        for field in ("eng", "rus", "znak", "mathz", "probel", "length", "replaced"):
            column = getattr(got, field)
            self.assertEqual(column.dtype, numpy.uint64)
            self.assertEqual(column.tolist(), [getattr(ruseng.count_text(t), field) for t in texts],
                             field)
        self.assertEqual(got.ratio.tolist(), [ruseng.count_text(t).ratio for t in texts])
        self.assertEqual(errors, [(5, "not a JSON object"), (8, "no string field 'text'")])
        # Without a list for them, a line that is no document is an error.
        with self.assertRaisesRegex(ValueError, "<bytes>:5: not a JSON object"):
            ruseng.count_jsonl(data)

    def test_a_path_nested_fields_and_bad_arguments(self):
        data = self.corpus()
        with tempfile.NamedTemporaryFile(suffix=".jsonl") as f:
            f.write(data)
            f.flush()
            for path in (f.name, pathlib.Path(f.name)):
                from_path = ruseng.count_jsonl(path, errors=[])
                self.assertEqual(from_path.rus.tolist(), ruseng.count_jsonl(data, errors=[]).rus.tolist())
            with self.assertRaisesRegex(ValueError, f"{f.name}:5: not a JSON object"):
                ruseng.count_jsonl(f.name)
        nested = b'{"meta":{"body":"\xd0\xb6","n":1.5}}\n'
        got = ruseng.count_jsonl(nested, field="meta.body", id_field="meta.n")
        self.assertEqual((got.rus.tolist(), list(got.index)), ([1], [1.5]))
        with self.assertRaises(ValueError):
            ruseng.count_jsonl(b"", field="a..b")
        with self.assertRaises(OSError):
            ruseng.count_jsonl("/nonexistent/docs.jsonl")
        errors = []
        ruseng.count_jsonl(b'{"text":"zzz"}', max_record=8, errors=errors)
        self.assertEqual(errors, [(1, "a line of 14 bytes, over the limit of 8 bytes")])


if __name__ == "__main__":
    unittest.main()
