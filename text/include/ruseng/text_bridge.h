// The bridge between Unicode text (Qt strings) and Windows-1251 Texts.
#pragma once

#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>
#include <string_view>

#include "ruseng/census.h"

namespace ruseng {

// The byte that stands for `code_point` in Windows-1251, if it has one.
std::optional<std::uint8_t> Windows1251FromCodePoint(char32_t code_point);

// The code point of a Windows-1251 byte; U+FFFD for 0x98, the one byte the
// code page leaves undefined.
char32_t CodePointFromWindows1251(std::uint8_t byte);

// A Text made from Unicode, with the number of characters that had no
// Windows-1251 form and became "?".
struct TTextConversion {
  TText text;
  std::uint64_t replaced = 0;
};

// True for the code points that end a line: LF, CR, and Qt's line and
// paragraph separators (U+2028, U+2029), which a text edit holds in place of
// the line feeds it was given.
constexpr bool IsLineBreak(char32_t c) {
  return c == U'\n' || c == U'\r' || c == 0x2028 || c == 0x2029;
}

// The Text that `unicode` stands for, as the memo hands it to the census:
//  - every line break (CR LF, a lone CR, LF, U+2028, U+2029) becomes CR LF;
//  - characters are composed (NFC), so a base letter with a combining mark
//    counts as the one letter it shows;
//  - each character with a Windows-1251 form becomes its byte, each other
//    character (a surrogate pair or an unpaired surrogate being one) "?".
TTextConversion TextFromUnicode(QStringView unicode);

// A Text as Unicode, byte for byte; CR LF stays CR LF.
QString UnicodeFromText(std::string_view text);

// A Text as Unicode with each CR LF turned into LF, the form in which Qt
// widgets take multi-line text.
QString DisplayTextFromText(std::string_view text);

}  // namespace ruseng
