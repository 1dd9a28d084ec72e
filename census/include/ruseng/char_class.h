// The five classes of Windows-1251 bytes and the table that assigns them.
#pragma once

#include <array>
#include <cstdint>

namespace ruseng {

// The class of one Windows-1251 byte; TCounts is indexed by it (counts[class]).
enum class TCharClass : std::uint8_t {
  Eng = 0,     // Latin A-Z, a-z
  Rus = 1,     // C0-FF: Cyrillic А-Я, а-я
  Znak = 2,    // every other sign, DEL and 80-BF (Ё, ё and the no-break space too)
  Mathz = 3,   // the digits and + ^ - / * ( ) backslash
  Probel = 4,  // space and the control characters 00-1F
};

inline constexpr int kCharClassCount = 5;

// The rules are tried in this order and the first match decides.
constexpr TCharClass ClassifyByte(std::uint8_t b) {
  if ((b >= 0x41 && b <= 0x5A) || (b >= 0x61 && b <= 0x7A)) return TCharClass::Eng;
  if ((b >= 0x30 && b <= 0x39) || b == 0x2B || b == 0x5E || b == 0x2D || b == 0x2F || b == 0x2A ||
      b == 0x28 || b == 0x29 || b == 0x5C)
    return TCharClass::Mathz;
  if (b <= 0x20) return TCharClass::Probel;
  if (b >= 0xC0) return TCharClass::Rus;
  return TCharClass::Znak;
}

constexpr std::array<TCharClass, 256> MakeCharClassTable() {
  std::array<TCharClass, 256> table{};
  for (int b = 0; b < 256; ++b) table[b] = ClassifyByte(static_cast<std::uint8_t>(b));
  return table;
}

// The hot loops only index this table.
inline constexpr std::array<TCharClass, 256> kCharClassTable = MakeCharClassTable();

static_assert(kCharClassTable['a'] == TCharClass::Eng && kCharClassTable['Z'] == TCharClass::Eng);
static_assert(kCharClassTable['^'] == TCharClass::Mathz &&
              kCharClassTable['\\'] == TCharClass::Mathz);
static_assert(kCharClassTable['%'] == TCharClass::Znak && kCharClassTable['='] == TCharClass::Znak);
static_assert(kCharClassTable['\t'] == TCharClass::Probel &&
              kCharClassTable[' '] == TCharClass::Probel);
static_assert(kCharClassTable[0xA8] == TCharClass::Znak &&
              kCharClassTable[0xB8] == TCharClass::Znak);
static_assert(kCharClassTable[0xA0] == TCharClass::Znak &&
              kCharClassTable[0x7F] == TCharClass::Znak);
static_assert(kCharClassTable[0xC0] == TCharClass::Rus && kCharClassTable[0xFF] == TCharClass::Rus);

}  // namespace ruseng
