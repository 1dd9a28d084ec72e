/*
 * The byte-by-byte count, the arithmetic on counts and the analysis of one text. AnalyzeText
 * counts once through CountText, then derives the ratio, its text and the report in that order,
 * each step using the result before it.
 */
#include "ruseng/census.h"

#include <array>
#include <cstddef>

namespace ruseng {

std::uint64_t& TCounts::operator[](TCharClass c) {
  switch (c) {
    case TCharClass::Eng:
      return eng;
    case TCharClass::Rus:
      return rus;
    case TCharClass::Znak:
      return znak;
    case TCharClass::Mathz:
      return mathz;
    case TCharClass::Probel:
      // Probel shares the final return, so every path returns a reference.
      break;
  }
  return probel;
}

TCounts& TCounts::operator+=(const TCounts& other) {
  eng += other.eng;
  rus += other.rus;
  znak += other.znak;
  mathz += other.mathz;
  probel += other.probel;
  return *this;
}

TCounts CountTextScalar(std::string_view text) {
  std::array<std::uint64_t, kCharClassCount> by_class{};
  for (const char ch : text) {
    // Without the cast, bytes from 80 up would be negative indices where char is signed: FF must
    // select entry 255, not -1.
    ++by_class[static_cast<std::size_t>(kCharClassTable[static_cast<unsigned char>(ch)])];
  }
  TCounts counts;
  counts.eng = by_class[static_cast<std::size_t>(TCharClass::Eng)];
  counts.rus = by_class[static_cast<std::size_t>(TCharClass::Rus)];
  counts.znak = by_class[static_cast<std::size_t>(TCharClass::Znak)];
  counts.mathz = by_class[static_cast<std::size_t>(TCharClass::Mathz)];
  counts.probel = by_class[static_cast<std::size_t>(TCharClass::Probel)];
  return counts;
}

void AnalyzeText(std::string_view text, TntStr& result) {
  const TCounts counts = CountText(text);
  result.Ratio = CyrillicRatio(counts);
  result.PercentText = PercentTextOf(result.Ratio);
  result.ReportText = ReportTextOf(counts, result.PercentText);
}

}  // namespace ruseng
