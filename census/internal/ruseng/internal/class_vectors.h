// The byte classes of kCharClassTable in the forms the vector routines test
// them: range bounds and nibble lookup tables. The bounds are read off the
// table and every form is checked against it for all 256 bytes, so a vector
// routine cannot drift from the one table. Shared by the census's kernels
// and the UTF-8 census's block routines; not a public header of the census.
//
// Everything here is constexpr data (plain arrays, which a vector load takes
// without library code) or a constexpr function evaluated at compile time,
// so the vector files that include it instantiate no code.
#pragma once

#include <cstdint>

#include "ruseng/char_class.h"

namespace ruseng::class_vectors {
namespace detail {

constexpr bool Is(std::uint8_t b, TCharClass c) { return kCharClassTable[b] == c; }

// The last byte of the run of `c` that starts at byte 0.
constexpr std::uint8_t LastOfLeadingRun(TCharClass c) {
  unsigned b = 0;
  while (b < 255 && Is(static_cast<std::uint8_t>(b + 1), c)) ++b;
  return static_cast<std::uint8_t>(b);
}

// The first byte of the run of `c` that ends at byte 255.
constexpr std::uint8_t FirstOfTrailingRun(TCharClass c) {
  unsigned b = 255;
  while (b > 0 && Is(static_cast<std::uint8_t>(b - 1), c)) --b;
  return static_cast<std::uint8_t>(b);
}

// The first lower-case Latin letter: the first Latin byte with the case bit.
constexpr std::uint8_t FirstLowerLatin() {
  unsigned b = 0;
  while (!(Is(static_cast<std::uint8_t>(b), TCharClass::Eng) && (b & 0x20) != 0)) ++b;
  return static_cast<std::uint8_t>(b);
}

constexpr unsigned CountOf(TCharClass c) {
  unsigned n = 0;
  for (unsigned b = 0; b < 256; ++b) n += Is(static_cast<std::uint8_t>(b), c) ? 1 : 0;
  return n;
}

}  // namespace detail

// Spaces are the bytes 00 to kProbelLast, Cyrillic letters kRusFirst to FF.
inline constexpr std::uint8_t kProbelLast = detail::LastOfLeadingRun(TCharClass::Probel);
inline constexpr std::uint8_t kRusFirst = detail::FirstOfTrailingRun(TCharClass::Rus);

// Latin letters are one range once the case bit is set.
inline constexpr std::uint8_t kCaseBit = 0x20;
inline constexpr std::uint8_t kLatinFirst = detail::FirstLowerLatin();
inline constexpr std::uint8_t kLatinCount = detail::CountOf(TCharClass::Eng) / 2;

// Arithmetic signs and digits: the range '(' to '9' less the comma and the
// full stop, plus the backslash and the caret. b | kPairBit sends the comma
// and full stop (2C, 2E) to kCommaStop and the backslash and caret (5C, 5E)
// to kBackslashCaret, and no other byte reaches either value; the first pair
// lies inside the range and the second outside, so an xor of the range test
// with the two compares removes the one and adds the other.
inline constexpr std::uint8_t kMathzRangeFirst = '(';
inline constexpr std::uint8_t kMathzRangeCount = '9' - '(' + 1;
inline constexpr std::uint8_t kPairBit = 2;
inline constexpr std::uint8_t kCommaStop = 0x2E;
inline constexpr std::uint8_t kBackslashCaret = 0x5E;

// Latin and arithmetic bytes by nibble lookup, for byte shuffles of 16
// entries: the tables for the high and the low nibble are ANDed into a 4-bit
// code, and a third table turns the code into a weight, kEngWeight or
// kMathzWeight, 0 for every other byte. The low lookup takes the byte
// itself, so a shuffle gives code 0 to the bytes from 80 up, none of which
// is Latin or arithmetic. The codes come from a search over all 4-bit
// tables; NibbleWeight below checks them.
inline constexpr std::uint8_t kEngWeight = 1;
inline constexpr std::uint8_t kMathzWeight = 16;
inline constexpr std::uint8_t kCodeByHigh[16] = {0, 0, 10, 13, 4, 3, 4, 1, 0, 0, 0, 0, 0, 0, 0, 0};
inline constexpr std::uint8_t kCodeByLow[16] = {11, 5, 5,  5,  5,  5,  5,  5,
                                                7,  7, 13, 12, 14, 12, 14, 12};
inline constexpr std::uint8_t kWeightByCode[16] = {0,  1,  16, 1, 1, 16, 0, 0,
                                                   16, 16, 0,  0, 0, 0,  0, 0};

// The three tests as the vector routines make them, byte by byte.
constexpr bool IsLatinTest(std::uint8_t b) {
  return static_cast<std::uint8_t>((b | kCaseBit) - kLatinFirst) < kLatinCount;
}
constexpr bool IsMathzTest(std::uint8_t b) {
  const bool range = static_cast<std::uint8_t>(b - kMathzRangeFirst) < kMathzRangeCount;
  const std::uint8_t paired = b | kPairBit;
  return range != (paired == kCommaStop || paired == kBackslashCaret);
}
// A byte shuffle gives 0 for an index with the top bit set.
constexpr std::uint8_t NibbleWeight(std::uint8_t b) {
  const std::uint8_t low = b >= 0x80 ? 0 : kCodeByLow[b & 0x0F];
  return kWeightByCode[kCodeByHigh[b >> 4] & low & 0x0F];
}

constexpr bool AllTestsAgreeWithTheTable() {
  for (unsigned i = 0; i < 256; ++i) {
    const auto b = static_cast<std::uint8_t>(i);
    const TCharClass c = kCharClassTable[b];
    if (IsLatinTest(b) != (c == TCharClass::Eng)) return false;
    if (IsMathzTest(b) != (c == TCharClass::Mathz)) return false;
    if ((b <= kProbelLast) != (c == TCharClass::Probel)) return false;
    if ((b >= kRusFirst) != (c == TCharClass::Rus)) return false;
    const std::uint8_t weight = c == TCharClass::Eng     ? kEngWeight
                                : c == TCharClass::Mathz ? kMathzWeight
                                                         : 0;
    if (NibbleWeight(b) != weight) return false;
  }
  return true;
}
static_assert(AllTestsAgreeWithTheTable());
static_assert(kProbelLast == 0x20 && kRusFirst == 0xC0 && kLatinFirst == 'a' && kLatinCount == 26);

// A byte as the signed char that the vector intrinsics take.
constexpr char AsChar(unsigned b) { return static_cast<char>(static_cast<std::uint8_t>(b)); }

}  // namespace ruseng::class_vectors
