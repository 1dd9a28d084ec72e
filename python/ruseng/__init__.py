"""The RUS/ENG census: how much of a text is Cyrillic and how much Latin.

count_text counts a str, analyze_text the bytes of a Windows-1251 text,
count_many a column of documents into a Counts of NumPy arrays, count_file
and count_bytes an input as the command line does (its encoding decided,
compressed input decompressed), count_jsonl the documents of JSON Lines.
"""

from ruseng._core import *  # noqa: F401,F403
from ruseng._core import __version__  # noqa: F401
