"""The Python module against the census's own examples and the window's way
of counting pasted text."""

import array
import threading
import unittest

import ruseng

try:
    import numpy
except ImportError:
    numpy = None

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


if __name__ == "__main__":
    unittest.main()
