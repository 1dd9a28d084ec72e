// The classes of kCharClassTable as bit codes, one byte per byte value, for
// the vector routines that look a byte up in a table of 128 entries (two
// halves of 64) and test the bits of what they find. Not a public header.
#pragma once

#include <cstdint>

#include "ruseng/char_class.h"

namespace ruseng::byte_codes {

// A byte's code has the bit of its class; `znak` has none, as it is what is
// left. Other routines put bits of their own above these.
inline constexpr std::uint8_t kEng = 1, kMathz = 2, kProbel = 4, kRus = 8;

constexpr std::uint8_t CodeOf(TCharClass c) {
  switch (c) {
    case TCharClass::Eng:
      return kEng;
    case TCharClass::Mathz:
      return kMathz;
    case TCharClass::Probel:
      return kProbel;
    case TCharClass::Rus:
      return kRus;
    case TCharClass::Znak:
      break;
  }
  return 0;
}

struct TCodeTable {
  alignas(64) std::uint8_t codes[256];
};

constexpr TCodeTable MakeCodeTable() {
  TCodeTable table{};
  for (unsigned b = 0; b < 256; ++b) table.codes[b] = CodeOf(kCharClassTable[b]);
  return table;
}

// The codes of the Windows-1251 bytes.
inline constexpr TCodeTable kWindows1251Codes = MakeCodeTable();
static_assert(kWindows1251Codes.codes['a'] == kEng && kWindows1251Codes.codes['^'] == kMathz &&
              kWindows1251Codes.codes['\t'] == kProbel && kWindows1251Codes.codes[0xFF] == kRus &&
              kWindows1251Codes.codes[0xB8] == 0);

}  // namespace ruseng::byte_codes
