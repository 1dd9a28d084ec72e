#include "ruseng/share_bound.h"

namespace ruseng {

std::optional<TSharePercent> ParseSharePercent(std::string_view text) {
  TSharePercent percent;
  std::size_t i = 0;
  std::size_t whole_digits = 0;
  // Leading zeros are dropped, so "0080" is 80 and no run of them overflows.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++whole_digits) {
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
  if (percent.digits > hundred) return std::nullopt;
  return percent;
}

int CompareShare(const TCounts& counts, const TSharePercent& percent) {
  // rus / (eng + rus) against digits / (100 * 10^scale): rus * 100 * 10^scale
  // against digits * (eng + rus). With rus and eng + rus below 2^65 and
  // 100 * 10^15 below 2^57, both products fit in 128 bits.
  __extension__ typedef unsigned __int128 TWide;
  TWide hundred = 100;
  for (unsigned k = 0; k < percent.scale; ++k) hundred *= 10;
  const TWide letters = TWide{counts.eng} + counts.rus;
  if (letters == 0) return percent.digits == 0 ? 0 : -1;  // no letters: share 0
  const TWide share_side = TWide{counts.rus} * hundred;
  const TWide bound_side = TWide{percent.digits} * letters;
  return share_side < bound_side ? -1 : share_side > bound_side ? 1 : 0;
}

}  // namespace ruseng
