// A bound on the Cyrillic share given as a decimal percentage, and the exact
// test of a text's share against it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "ruseng/census.h"

namespace ruseng {

// A percentage from 0 to 100 held exactly as written: digits / 10^scale.
struct TSharePercent {
  std::uint64_t digits = 0;
  unsigned scale = 0;  // decimals, at most kMaxScale
  static constexpr unsigned kMaxScale = 15;
};

// "80", "12.5", "0", "100.000": a decimal with at least one digit before an
// optional point and at most kMaxScale digits after it, from 0 to 100, with
// nothing around it. Nothing for anything else.
std::optional<TSharePercent> ParseSharePercent(std::string_view text);

// A percentage made ready to compare shares with, for a test per line:
// its denominator 100 * 10^scale worked out once.
class TShareBound {
 public:
  explicit TShareBound(const TSharePercent& percent);

  // The share rus / (eng + rus) of `counts` against the percentage / 100,
  // compared exactly as rationals by cross-multiplication: below 0, 0 or
  // above 0 as the share is below, equal to or above it. A text with no
  // letters has share 0.
  int Compare(const TCounts& counts) const {
    // rus * 100 * 10^scale against digits * (eng + rus). With rus and
    // eng + rus below 2^65 and 100 * 10^15 below 2^57, both products fit
    // in 128 bits.
    __extension__ typedef unsigned __int128 TWide;
    const TWide letters = TWide{counts.eng} + counts.rus;
    if (letters == 0) return digits_ == 0 ? 0 : -1;
    const TWide share_side = TWide{counts.rus} * hundred_;
    const TWide bound_side = TWide{digits_} * letters;
    return share_side < bound_side ? -1 : share_side > bound_side ? 1 : 0;
  }

 private:
  std::uint64_t digits_;
  std::uint64_t hundred_;  // 100 * 10^scale
};

// TShareBound(percent).Compare(counts).
int CompareShare(const TCounts& counts, const TSharePercent& percent);

}  // namespace ruseng
