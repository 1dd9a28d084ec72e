// The share arithmetic, done in integers so that every target gives the bits
// an x87 FPU gives: a quotient rounded to extended precision and then to a
// double (double rounding), and a percentage decided on an 18-digit decimal.
#include <cmath>
#include <cstdint>
#include <string>

#include "ruseng/census.h"

namespace ruseng {
namespace {

// A positive binary floating-point value: significand * 2^exponent.
struct TBinary {
  std::uint64_t significand;
  int exponent;
};

// Rounds `value` to `bits` significant bits (bits < 64), nearest-even, where
// `value` has its top bit at 63 and `sticky` tells whether anything nonzero
// lies below it.
TBinary RoundToBits(TBinary value, int bits, bool sticky) {
  const int dropped = 64 - bits;
  const std::uint64_t half = std::uint64_t{1} << (dropped - 1);
  const std::uint64_t low = value.significand & ((half << 1) - 1);
  std::uint64_t kept = value.significand >> dropped;
  int exponent = value.exponent + dropped;
  const bool above_half = low > half || (low == half && sticky);
  const bool tie = low == half && !sticky;
  if (above_half || (tie && (kept & 1))) {
    if (++kept == (std::uint64_t{1} << bits)) {
      kept >>= 1;
      ++exponent;
    }
  }
  return {kept, exponent};
}

// rus / total for 0 < rus < total, rounded to a 64-bit significand,
// nearest-even: what FDIV gives with the precision control at 64 bits.
TBinary ExtendedQuotient(std::uint64_t rus, std::uint64_t total) {
  std::uint64_t significand = 0, round_bit = 0;
  bool sticky = false;
  int leading_zeros = 0;
#if defined(__SIZEOF_INT128__)
  // rus shifted to the bit length of total is r, with total / 2 < r < 2 * total:
  // the 65 quotient bits from the first 1 on are r * 2^64 / total when r >=
  // total, else r * 2^65 / total, taken as one 128-bit division and one step.
  const int shift = __builtin_clzll(rus) - __builtin_clzll(total);
  const std::uint64_t r = rus << shift;
  __extension__ typedef unsigned __int128 TWide;
  const TWide numerator = TWide{r} << 64;
  TWide quotient = numerator / total;
  TWide remainder = numerator - quotient * total;
  leading_zeros = shift - 1;
  if (r < total) {
    ++leading_zeros;
    remainder <<= 1;
    quotient <<= 1;
    if (remainder >= total) {
      remainder -= total;
      quotient |= 1;
    }
  }
  significand = static_cast<std::uint64_t>(quotient >> 1);
  round_bit = static_cast<std::uint64_t>(quotient & 1);
  sticky = remainder != 0;
#else
  // Restoring long division, one quotient bit per step. The remainder stays
  // below `total`, so doubling it can carry out of 64 bits only by one bit.
  std::uint64_t remainder = rus;
  auto next_bit = [&]() -> std::uint64_t {
    const bool carry = (remainder >> 63) != 0;
    remainder <<= 1;
    if (carry || remainder >= total) {
      remainder -= total;  // wraps correctly when carry is set
      return 1;
    }
    return 0;
  };
  while (next_bit() == 0) ++leading_zeros;
  significand = 1;
  for (int i = 0; i < 63; ++i) significand = (significand << 1) | next_bit();
  round_bit = next_bit();
  sticky = remainder != 0;
#endif
  // The value is significand * 2^-(leading_zeros + 64).
  const int exponent = -(leading_zeros + 64);
  if (round_bit && (sticky || (significand & 1))) {
    if (++significand == 0) return {std::uint64_t{1} << 63, exponent + 1};
  }
  return {significand, exponent};
}

constexpr std::uint64_t PowerOf5(int n) {
  std::uint64_t p = 1;
  while (n-- > 0) p *= 5;
  return p;
}

}  // namespace

double CyrillicRatio(std::uint64_t rus, std::uint64_t eng) {
  if (eng == 0) return rus == 0 ? 0.0 : 1.0;
  if (rus == 0) return 0.0;
  const TBinary extended = ExtendedQuotient(rus, rus + eng);
  const TBinary rounded = RoundToBits(extended, 53, false);
  return std::ldexp(static_cast<double>(rounded.significand), rounded.exponent);
}

unsigned PercentOf(double ratio) {
  if (!(ratio > 0.0)) return 0;
  if (ratio >= 1.0) return 100;
  int exponent = 0;
  const double fraction = std::frexp(ratio, &exponent);  // ratio = fraction * 2^exponent
  // ratio = d * 2^-shift with d a 53-bit integer; shift >= 53 since ratio < 1.
  const auto d = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
  const int shift = 53 - exponent;
  // p = 100 * d * 2^-shift holds in 60 bits, so the extended product is exact.
  const std::uint64_t m = 100 * d;
  if (shift > 63) return 0;  // p < 1/16: no digit after the units reaches 5
  const std::uint64_t whole = m >> shift;
  const std::uint64_t fraction_bits = m & ((std::uint64_t{1} << shift) - 1);
  const std::uint64_t half = std::uint64_t{1} << (shift - 1);
  bool up = fraction_bits >= half;
  if (!up) {
    // 18 significant digits keep `digits_after` digits after the point; the
    // rounding lifts p to X.5 when its deficit below X.5 is at most half a
    // unit of the last digit: (half - fraction_bits) / 2^shift <= 5 * 10^-k,
    // that is deficit * 5^(k-1) <= 2^(shift-k). No tie is possible there.
    // The granularity of a double times 100 is just coarser than that half
    // unit, so this never lifts a value that came from a double; it stays so
    // that the rule holds as written for any p.
    int k = 0;
    if (whole >= 10) {
      k = 17;
    } else if (whole >= 1) {
      k = 18;
    } else if (10 * m >= (std::uint64_t{1} << shift)) {
      k = 19;
    }
    if (k != 0 && shift >= k) {
      const std::uint64_t deficit = half - fraction_bits;
      up = deficit <= (std::uint64_t{1} << (shift - k)) / PowerOf5(k - 1);
    }
  }
  return static_cast<unsigned>(whole) + (up ? 1 : 0);
}

std::string PercentTextOf(double ratio) { return std::to_string(PercentOf(ratio)) + "%"; }

}  // namespace ruseng
