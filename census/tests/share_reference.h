// An exact reference for the share arithmetic, written straight from the
// rule in 128-bit integers: the quotient rounded to 64 and then to 53 bits,
// and the whole decimal expansion of the percentage rounded to 18
// significant digits as a digit string. Where the target has an x87 FPU,
// its long double arithmetic is a second witness.
#pragma once

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#if defined(__SIZEOF_INT128__)
#define RUSENG_HAVE_INT128 1

#if (defined(__x86_64__) || defined(__i386__)) && LDBL_MANT_DIG == 64
#define RUSENG_HAVE_X87 1
#else
#define RUSENG_HAVE_X87 0
#endif

namespace ruseng::reference {

__extension__ typedef unsigned __int128 TWide;

constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();

inline int BitWidth(TWide x) {
  const auto high = static_cast<std::uint64_t>(x >> 64);
  return static_cast<int>(high != 0 ? 64 + std::bit_width(high)
                                    : std::bit_width(static_cast<std::uint64_t>(x)));
}

// value / 2^shift.
struct TDyadic {
  TWide value;
  int shift;
};

// x / 2^dropped rounded to the nearest integer, ties to even (dropped >= 1).
inline TWide DivideByPowerOf2(TWide x, int dropped) {
  const TWide kept = x >> dropped;
  const TWide rest = x - (kept << dropped);
  const TWide half = TWide{1} << (dropped - 1);
  return kept + ((rest > half || (rest == half && (kept & 1) != 0)) ? 1 : 0);
}

// rus / total for 0 < rus < total, rounded to `bits` significant bits, ties to
// even. The value may come out as 2^bits / 2^shift when rounding carries.
inline TDyadic NearestQuotient(std::uint64_t rus, std::uint64_t total, int bits) {
  // floor(rus * 2^shift / total) has `bits` bits for this shift or the next;
  // rus * 2^shift < 2^bits * total <= 2^128, so nothing overflows.
  int shift = bits - 1 + static_cast<int>(std::bit_width(total) - std::bit_width(rus));
  TWide q = (TWide{rus} << shift) / total;
  if (BitWidth(q) < bits) q = (TWide{rus} << ++shift) / total;
  const TWide remainder = (TWide{rus} << shift) - q * total;
  if (2 * remainder > total || (2 * remainder == total && (q & 1) != 0)) ++q;
  return {q, shift};
}

inline double ToDouble(TDyadic x) {  // x.value must fit in 53 bits
  return std::ldexp(static_cast<double>(x.value), -x.shift);
}

// The rule: the quotient to a 64-bit significand, then that to a double.
inline double ReferenceRatio(std::uint64_t rus, std::uint64_t eng) {
  if (eng == 0) return rus == 0 ? 0.0 : 1.0;
  if (rus == 0) return 0.0;
  const TDyadic extended = NearestQuotient(rus, rus + eng, 64);
  const int dropped = BitWidth(extended.value) - 53;  // 11, or 12 after a carry to 2^64
  return ToDouble({DivideByPowerOf2(extended.value, dropped), extended.shift - dropped});
}

// What one correctly rounded double division would give instead.
inline double SingleRoundedRatio(std::uint64_t rus, std::uint64_t eng) {
  if (eng == 0 || rus == 0) return ReferenceRatio(rus, eng);
  return ToDouble(NearestQuotient(rus, rus + eng, 53));
}

// The rule, for ratio 0 or from 2^-68 to 1:
// p = ratio * 100 exactly, its 18-significant-digit form, then the digit
// after the units.
inline std::string ReferencePercentText(double ratio) {
  // ratio = d / 2^shift exactly, read off the IEEE 754 fields.
  const auto bits = std::bit_cast<std::uint64_t>(ratio);
  const int biased = static_cast<int>(bits >> 52);  // the sign bit is 0
  const std::uint64_t field = bits & ((std::uint64_t{1} << 52) - 1);
  const std::uint64_t d = biased == 0 ? field : field | (std::uint64_t{1} << 52);
  const int shift = biased == 0 ? 1074 : 1075 - biased;
  if (d == 0) return "0%";
  if (shift > 120) return "(reference: ratio out of range)";

  // p = 100 * d / 2^shift, which terminates: its whole part (at most 100) as
  // three digits, then every digit of its fraction.
  const TWide p = TWide{d} * 100;
  const TWide mask = (TWide{1} << shift) - 1;
  const auto whole_part = static_cast<int>(p >> shift);
  int digits[3 + 120 + 18] = {whole_part / 100, whole_part / 10 % 10, whole_part % 10};
  int count = 3;
  for (TWide f = p & mask; f != 0; f &= mask) {
    f *= 10;  // f < 2^120, so 10 * f fits
    digits[count++] = static_cast<int>(f >> shift);
  }

  // Round to 18 significant digits, to nearest (ties to even).
  int first = 0;
  while (first < count && digits[first] == 0) ++first;
  if (first == count) return "0%";
  const int end = first + 18;  // past the last digit kept
  if (end < count) {
    bool beyond_half = false;
    for (int i = end + 1; i < count; ++i) beyond_half = beyond_half || digits[i] != 0;
    const bool up =
        digits[end] > 5 || (digits[end] == 5 && (beyond_half || digits[end - 1] % 2 == 1));
    // The carry stops at the leading digit at the latest, which is 0 or 1.
    if (up) {
      int i = end - 1;
      while (digits[i] == 9) digits[i--] = 0;
      ++digits[i];
    }
  }

  // The whole part, up by one when the first digit after the units is 5 or more
  // (digits[3] is that digit, and lies within the 18 kept).
  return std::to_string(100 * digits[0] + 10 * digits[1] + digits[2] + (digits[3] >= 5 ? 1 : 0)) +
         "%";
}

// floor(ratio * 100 + 1/2), exactly; for ratio 0 or from 2^-63 to 1.
inline std::uint64_t ExactPercentHalfUp(double ratio) {
  int exponent = 0;
  const double fraction = std::frexp(ratio, &exponent);  // ratio = fraction * 2^exponent
  const int shift = 64 - exponent;
  const TWide p = TWide{static_cast<std::uint64_t>(std::ldexp(fraction, 64))} * 100;
  return static_cast<std::uint64_t>((p + (TWide{1} << (shift - 1))) >> shift);
}

#if RUSENG_HAVE_X87
// The FPU itself, as the rule describes it.
inline double X87Ratio(std::uint64_t rus, std::uint64_t eng) {
  if (eng == 0) return rus == 0 ? 0.0 : 1.0;
  const long double q = static_cast<long double>(rus) / static_cast<long double>(rus + eng);
  return static_cast<double>(q);
}

inline std::string X87PercentText(double ratio) {
  const long double p = static_cast<long double>(ratio) * 100.0L;
  char text[64];
  std::snprintf(text, sizeof text, "%.17Le", p);  // "d.ddddddddddddddddde+XX"
  const std::string digits = std::string(1, text[0]) + std::string(text + 2, 17);
  const int units = std::atoi(text + 20);  // digits[units] is the units digit
  std::uint64_t whole = 0;
  for (int i = 0; i <= units; ++i) whole = 10 * whole + static_cast<std::uint64_t>(digits[i] - '0');
  const int after = units + 1;  // the first digit after the units
  if (after >= 0 && after < 18 && digits[after] >= '5') ++whole;
  return std::to_string(whole) + "%";
}
#endif

}  // namespace ruseng::reference

#else
#define RUSENG_HAVE_INT128 0
#endif
