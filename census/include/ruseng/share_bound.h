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

// The share rus / (eng + rus) of `counts` against `percent` / 100, compared
// exactly as rationals by cross-multiplication: below 0, 0 or above 0 as
// the share is below, equal to or above it. A text with no letters has
// share 0.
int CompareShare(const TCounts& counts, const TSharePercent& percent);

}  // namespace ruseng
