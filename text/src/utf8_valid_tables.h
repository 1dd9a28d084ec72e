// The tables of the vector UTF-8 validity checks (AVX2 and AVX-512): each
// byte and the one before it are looked up by their nibbles in three tables
// of the errors a pair of bytes can show (too short, too long, overlong,
// surrogate, too large, a continuation after a continuation), whose AND is
// nonzero only where the pair is wrong.
#pragma once

#include <array>
#include <cstdint>

namespace ruseng::utf8_kernels::valid_tables {

// The errors, one bit each, as the pair (byte before, byte) shows them.
inline constexpr std::uint8_t kTooShort = 1 << 0;      // 11______ 0_______ or 11______ 11______
inline constexpr std::uint8_t kTooLong = 1 << 1;       // 0_______ 10______
inline constexpr std::uint8_t kOverlong3 = 1 << 2;     // 11100000 100_____
inline constexpr std::uint8_t kTooLarge = 1 << 3;      // 11110100 1001____ and above
inline constexpr std::uint8_t kSurrogate = 1 << 4;     // 11101101 101_____
inline constexpr std::uint8_t kOverlong2 = 1 << 5;     // 1100000_ 10______
inline constexpr std::uint8_t kTooLarge1000 = 1 << 6;  // 11110101 1000____ and above
inline constexpr std::uint8_t kOverlong4 = 1 << 6;     // 11110000 1000____
inline constexpr std::uint8_t kTwoConts = 1 << 7;      // 10______ 10______
// The errors that the low nibble of the byte before does not tell.
inline constexpr std::uint8_t kCarry = kTooShort | kTooLong | kTwoConts;

using TTable = std::array<std::uint8_t, 16>;

// By the high nibble of the byte before.
inline constexpr TTable kByte1High = {
    kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,
    kTwoConts, kTwoConts, kTwoConts, kTwoConts, kTooShort | kOverlong2, kTooShort,
    kTooShort | kOverlong3 | kSurrogate, kTooShort | kTooLarge | kTooLarge1000 | kOverlong4};

// By the low nibble of the byte before.
inline constexpr TTable kByte1Low = {
    kCarry | kOverlong3 | kOverlong2 | kOverlong4, kCarry | kOverlong2, kCarry, kCarry,
    kCarry | kTooLarge, kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000 | kSurrogate, kCarry | kTooLarge | kTooLarge1000,
    kCarry | kTooLarge | kTooLarge1000};

// By the high nibble of the byte.
inline constexpr TTable kByte2High = {
    kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
    kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4,
    kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge,
    kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
    kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge, kTooShort, kTooShort, kTooShort,
    kTooShort};

// Saturating subtraction of these leaves the high bit set only from E0 (two
// back) and from F0 (three back): the bytes that need a third or a fourth
// continuation there.
inline constexpr std::uint8_t kThirdFrom = 0xE0 - 0x80;
inline constexpr std::uint8_t kFourthFrom = 0xF0 - 0x80;

// Above these in the last three places of a vector of N bytes a sequence
// is left open; elsewhere nothing is above them.
template <std::size_t N>
constexpr std::array<std::uint8_t, N> IncompleteFrom() {
  std::array<std::uint8_t, N> from{};
  from.fill(0xFF);
  from[N - 3] = 0xF0 - 1;
  from[N - 2] = 0xE0 - 1;
  from[N - 1] = 0xC0 - 1;
  return from;
}

// `table` in each 16-byte lane of a vector of N bytes, for the in-lane
// byte shuffle.
template <std::size_t N>
constexpr std::array<std::uint8_t, N> InEachLane(const TTable& table) {
  std::array<std::uint8_t, N> lanes{};
  for (std::size_t k = 0; k < N; ++k) lanes[k] = table[k % 16];
  return lanes;
}

}  // namespace ruseng::utf8_kernels::valid_tables
