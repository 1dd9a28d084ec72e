#!/usr/bin/env python3
"""Makes the Russian model of the Cyrillic encoding detector.

    make_cyrillic_model.py TRAINING.txt > text/src/cyrillic_model.inc

TRAINING.txt is Russian text in UTF-8; the model committed is made from
Debian's Russian man pages and FAQ:

    RUSSIAN_CORPUS_SOURCES="man faq" bench/russian_corpus.sh training.txt

It writes, as C++ tables:
  - for each of the five 8-bit encodings, the symbol of each byte: a Russian
    letter (0-32, case-folded, with 0x40 for a capital); below 0x80 a space
    or control, a punctuation sign, or a Latin letter or digit; a typographic
    sign Russian text uses (an opening or closing guillemet, another opening
    or closing quote, a dash, or another); box drawing; or foreign (another language's letter, a
    mathematical sign, a control, a byte the encoding leaves undefined). The
    code points come from iconv, as the census's decoding does;
  - the cost in 1/16 bit of each symbol following another (letter pairs,
    and letters beside spaces and signs), smoothed so that no pair is
    impossible;
  - the cost of a letter's case after a non-letter, a small letter, one
    capital, two capitals or more, and at the start of a line or sentence
    (after a line break, or a space after ".", "!" or "?").
The same text gives the same tables byte for byte.
"""
import math
import subprocess
import sys

LETTERS = "абвгдежзийклмнопрстуфхцчшщъыьэюяё"
(SPACE, PUNCTUATION, LATIN, GUILLEMET_OPENING, GUILLEMET_CLOSING, OPENING, CLOSING, DASH, SIGN,
 GRAPHIC, FOREIGN) = range(33, 44)
UPPER = 0x40
SYMBOLS = 44
TRAINED = 42  # all but GRAPHIC and FOREIGN have costs from the text
SCALE = 16  # cost units per bit
GRAPHIC_COST = -8 * SCALE
FOREIGN_COST = -12 * SCALE
OPENINGS = "„“‘‚"
CLOSINGS = "”’"
DASHES = "–—"
SIGNS = "\u00a0…№•°§©®™±·€"
ENCODINGS = [("Windows1251", "WINDOWS-1251"), ("Koi8R", "KOI8-R"), ("Cp866", "CP866"),
             ("Iso88595", "ISO-8859-5"), ("MacCyrillic", "MAC-CYRILLIC")]


def symbol_of(ch):
    if ch <= " " or ch == "\x7f":
        return SPACE
    if ch < "\x80":
        return LATIN if ch.isalnum() else PUNCTUATION
    low = ch.lower()
    if low in LETTERS:
        return LETTERS.index(low) | (UPPER if ch != low else 0)
    if ch == "«":
        return GUILLEMET_OPENING
    if ch == "»":
        return GUILLEMET_CLOSING
    if ch in OPENINGS:
        return OPENING
    if ch in CLOSINGS:
        return CLOSING
    if ch in DASHES:
        return DASH
    if ch in SIGNS:
        return SIGN
    if "\u2500" <= ch <= "\u259f":
        return GRAPHIC
    return FOREIGN


def starts(before, prior):
    """True after a line break, or after a space that follows ".", "!" or "?"."""
    return before in "\n\r" or (before in " \t" and prior in ".!?")


def byte_symbols(iconv_name):
    table = []
    for b in range(256):
        if b < 0x80:
            table.append(symbol_of(chr(b)))
            continue
        run = subprocess.run(["iconv", "-f", iconv_name, "-t", "UTF-8"], input=bytes([b]),
                             capture_output=True)
        text = run.stdout.decode("utf-8") if run.returncode == 0 else ""
        table.append(symbol_of(text) if len(text) == 1 else FOREIGN)
    return table


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        text = f.read()
    pairs = [[0] * TRAINED for _ in range(TRAINED)]
    cases = [[0, 0] for _ in range(5)]  # after a non-letter, a small, one capital, more, a start
    previous = SPACE
    capitals = 0  # in a row before this character
    before, prior = "\n", "\n"  # the characters before this one
    for ch in text:
        symbol = symbol_of(ch)
        if symbol in (GRAPHIC, FOREIGN):
            symbol = SIGN
        letter = symbol & ~UPPER
        pairs[previous & ~UPPER][letter] += 1
        if letter < SPACE:
            if (previous & ~UPPER) < SPACE:
                context = 1 if capitals == 0 else min(capitals, 2) + 1
            else:
                context = 4 if starts(before, prior) else 0
            cases[context][1 if symbol & UPPER else 0] += 1
            capitals = capitals + 1 if symbol & UPPER else 0
        else:
            capitals = 0
        previous = symbol
        before, prior = ch, before

    def cost(count, total, kinds):
        return round(math.log2((count + 0.5) / (total + 0.5 * kinds)) * SCALE)

    table = [[0] * SYMBOLS for _ in range(SYMBOLS)]
    for a in range(SYMBOLS):
        row = pairs[a if a < TRAINED else SIGN]
        total = sum(row)
        for b in range(SYMBOLS):
            if b == GRAPHIC:
                table[a][b] = GRAPHIC_COST
            elif b == FOREIGN:
                table[a][b] = FOREIGN_COST
            else:
                table[a][b] = cost(row[b], total, TRAINED)

    out = sys.stdout
    out.write("// Made by text/tools/make_cyrillic_model.py from Debian's Russian man pages\n"
              "// and FAQ; do not edit.\n")
    out.write("inline constexpr std::array<std::array<std::uint8_t, 256>, 5> kByteSymbols{{\n")
    for name, iconv_name in ENCODINGS:
        symbols = byte_symbols(iconv_name)
        out.write("    {{  // %s\n" % name)
        for at in range(0, 256, 16):
            out.write("        " + ", ".join("%d" % s for s in symbols[at:at + 16]) + ",\n")
        out.write("    }},\n")
    out.write("}};\n")
    out.write("inline constexpr std::array<std::array<std::int16_t, %d>, %d> kPairCost{{\n"
              % (SYMBOLS, SYMBOLS))
    for row in table:
        out.write("    {{" + ", ".join("%d" % c for c in row) + "}},\n")
    out.write("}};\n")
    out.write("inline constexpr std::array<std::array<std::int16_t, 2>, 5> kCaseCost{{\n")
    for row in cases:
        total = sum(row)
        out.write("    {{%s}},\n" % ", ".join("%d" % cost(c, total, 2) for c in row))
    out.write("}};\n")


if __name__ == "__main__":
    main()
