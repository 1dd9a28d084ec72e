// The census of a Windows-1251 text: five class counts, the Cyrillic share
// and the seven-line report.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ruseng/char_class.h"

namespace ruseng {

// A Text: Windows-1251 bytes, lines separated by CR LF.
using TText = std::string;

// The five class counts of a text. Their sum is the text's length.
struct TCounts {
  std::uint64_t eng = 0;
  std::uint64_t rus = 0;
  std::uint64_t znak = 0;
  std::uint64_t mathz = 0;
  std::uint64_t probel = 0;

  std::uint64_t Length() const { return eng + rus + znak + mathz + probel; }
  std::uint64_t& operator[](TCharClass c);
  TCounts& operator+=(const TCounts& other);
  friend TCounts operator+(TCounts a, const TCounts& b) { return a += b; }
  friend bool operator==(const TCounts&, const TCounts&) = default;
};

// Counts the bytes of `text` with the plain table-driven loop. This is the
// reference that every faster routine must agree with.
TCounts CountTextScalar(std::string_view text);

// Counts the bytes of `text` with the fastest routine this machine has.
TCounts CountText(std::string_view text);

// Accumulates the counts of a text that arrives in pieces; cutting the text
// anywhere gives the same counts as the whole.
class TCensus {
 public:
  void Add(std::string_view piece) { counts_ += CountText(piece); }
  const TCounts& Counts() const { return counts_; }

 private:
  TCounts counts_;
};

// The share of Cyrillic letters among all letters, bit for bit as an x87
// machine computes it: rus / (eng + rus) in extended precision (64-bit
// significand, nearest-even), then rounded to a double (nearest-even).
// No letters gives 0.0; no Latin letter gives 1.0. Requires eng + rus to fit
// in 64 bits, which holds for the counts of any one text.
double CyrillicRatio(std::uint64_t rus, std::uint64_t eng);
inline double CyrillicRatio(const TCounts& counts) { return CyrillicRatio(counts.rus, counts.eng); }

// `ratio` (0.0 to 1.0) as a whole percentage with a percent sign: "57%".
// p = ratio * 100 in extended precision, written with 18 significant digits;
// the whole part goes up when the first digit after the units is 5 or more.
std::string PercentTextOf(double ratio);
// The whole percentage of PercentTextOf, 0 to 100, as a number.
unsigned PercentOf(double ratio);

// The seven-line report in Windows-1251: five counts, the length and
// `percent_text`, joined by CR LF with no break after the last line.
TText ReportTextOf(const TCounts& counts, std::string_view percent_text);

// The census result record.
struct TntStr {
  double Ratio = 0.0;
  std::string PercentText;
  TText ReportText;
};

// Counts `text` and fills `result` in the order Ratio, PercentText,
// ReportText, overwriting whatever it held. Never fails.
void AnalyzeText(std::string_view text, TntStr& result);

}  // namespace ruseng
