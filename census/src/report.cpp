/*
 * Builds the report of a census as Windows-1251 text: six lines, each a label and a decimal count,
 * then the percentage, whose text comes ready from the caller and is appended unchanged.
 */
#include <string>

#include "ruseng/census.h"

namespace ruseng {
namespace {

// The labels as Windows-1251 bytes, whatever the encoding of this file.
constexpr std::string_view kLabelEng =
    "\xC0\xED\xE3\xEB\xE8\xF1\xEA\xE8\xF5\x20\xE1\xF3\xEA\xE2\x20";
constexpr std::string_view kLabelRus = "\xD0\xF3\xF1\xF1\xEA\xE8\xF5\x20\xE1\xF3\xEA\xE2\x20";
constexpr std::string_view kLabelZnak = "\xC7\xED\xE0\xEA\xEE\xE2\x20";
// The literal is split after \x20 because a hex escape takes in every hex digit that follows:
// joined to "0-9" it would read as \x200.
constexpr std::string_view kLabelMathz =
    "\xD6\xE8\xF4\xF0\x20\xE8\x20\x28\xEC\xE0\xF2\x20\xE7\xED\xE0\xEA\xEE\xE2\x20"
    "0-9,%,/,+,-,*,\\)  ";
constexpr std::string_view kLabelProbel =
    "\xC2\xF1\xE5\xE3\xEE\x20\xEF\xF0\xEE\xE1\xE5\xEB\xEE\xE2\x20";
constexpr std::string_view kLabelLength =
    "\xC2\xF1\xE5\xE3\xEE\x20\xE4\xEB\xE8\xED\xE0\x20\xF2\xE5\xEA\xF1\xF2\xE0\x20";
constexpr std::string_view kLabelPercent =
    "\xCF\xF0\xEE\xF6\xE5\xED\xF2\xED\xEE\xE5\x20\xF1\xEE\xEE\xF2\xED\xEE\xF8\xE5\xED\xE8\xE5\x20"
    "RUS/ENG = ";

static_assert(kLabelEng.size() == 15 && kLabelRus.size() == 13 && kLabelZnak.size() == 7 &&
              kLabelMathz.size() == 37 && kLabelProbel.size() == 15 && kLabelLength.size() == 19 &&
              kLabelPercent.size() == 33);

constexpr std::string_view kLineBreak = "\r\n";

void AppendLine(TText& out, std::string_view label, std::uint64_t value) {
  out += label;
  out += std::to_string(value);
  out += kLineBreak;
}

}  // namespace

TText ReportTextOf(const TCounts& counts, std::string_view percent_text) {
  TText out;
  // The labels and six line breaks take 139 + 12 = 151 bytes, which leaves 105 for the numbers and
  // the percentage before the buffer must grow.
  out.reserve(256);
  AppendLine(out, kLabelEng, counts.eng);
  AppendLine(out, kLabelRus, counts.rus);
  AppendLine(out, kLabelZnak, counts.znak);
  AppendLine(out, kLabelMathz, counts.mathz);
  AppendLine(out, kLabelProbel, counts.probel);
  AppendLine(out, kLabelLength, counts.Length());
  // The last line gets no line break.
  out += kLabelPercent;
  out += percent_text;
  return out;
}

}  // namespace ruseng
