// The bridge between Unicode text (UTF-16) and Windows-1251 Texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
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

// True for the code points that end a line: LF, CR, and the line and
// paragraph separators (U+2028, U+2029), which a text edit holds in place of
// the line feeds it was given.
constexpr bool IsLineBreak(char32_t c) {
  return c == U'\n' || c == U'\r' || c == 0x2028 || c == 0x2029;
}

// The Text that `unicode` stands for, as the memo hands it to the census:
//  - every line break (CR LF, a lone CR, LF, U+2028, U+2029) becomes CR LF;
//  - characters are composed (NFC), so a base letter with a combining mark
//    counts as the one letter it shows; only the stretch around each
//    character that may compose is composed (ComposeText), so the time is
//    linear in the length;
//  - each character with a Windows-1251 form becomes its byte, each other
//    character (a surrogate pair or an unpaired surrogate being one) "?".
// The units are read in place.
TTextConversion TextFromUnicode(std::u16string_view unicode);

// A Text as UTF-16, byte for byte; CR LF stays CR LF.
std::u16string UnicodeFromText(std::string_view text);

}  // namespace ruseng
