/*
 * Reads a percentage such as "12.5" into an exact decimal, its digits and a count of decimals, and
 * compares a share of letters with it. The bound is held as digits_ over hundred_, both scaled
 * alike, so 12.5 becomes 125 over 1000 and no rounding enters.
 */
#include "ruseng/share_bound.h"

namespace ruseng {

std::optional<TSharePercent> ParseSharePercent(std::string_view text) {
  TSharePercent percent;
  std::size_t i = 0;
  std::size_t whole_digits = 0;
  // Leading zeros are dropped, so "0080" is 80 and no run of them overflows.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++whole_digits) {
    // Tested before multiplying, so digits never passes 1009 however long the run is.
    if (percent.digits > 100) return std::nullopt;
    percent.digits = percent.digits * 10 + static_cast<unsigned>(text[i] - '0');
  }
  if (whole_digits == 0 || percent.digits > 100) return std::nullopt;
  if (i < text.size() && text[i] == '.') {
    ++i;
    const std::size_t first = i;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      if (++percent.scale > TSharePercent::kMaxScale) return std::nullopt;
      percent.digits = percent.digits * 10 + static_cast<unsigned>(text[i] - '0');
    }
    if (i == first) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  std::uint64_t hundred = 100;
  for (unsigned k = 0; k < percent.scale; ++k) hundred *= 10;
  // "100.001" gives 100001 against 100000 and is refused, while "100.000" passes.
  if (percent.digits > hundred) return std::nullopt;
  return percent;
}

TShareBound::TShareBound(const TSharePercent& percent) : digits_(percent.digits), hundred_(100) {
  for (unsigned k = 0; k < percent.scale; ++k) hundred_ *= 10;
}

int CompareShare(const TCounts& counts, const TSharePercent& percent) {
  return TShareBound(percent).Compare(counts);
}

}  // namespace ruseng
