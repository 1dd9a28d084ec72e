/*
 * Checks the class of each byte value, the exact bytes of the report and the counting of text that
 * arrives in pieces. Expected reports come from Report, which joins the label constants below with
 * given counts, so AnalyzeText is compared with a layout spelt out here. The table rows feed one
 * parameterized test, and the last test compares TCensus with the scalar counter.
 */
#include "ruseng/census.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace ruseng {
namespace {

// The report lines in Windows-1251, spelt out as bytes.
const std::string kEng = "\xC0\xED\xE3\xEB\xE8\xF1\xEA\xE8\xF5 \xE1\xF3\xEA\xE2 ";
const std::string kRus = "\xD0\xF3\xF1\xF1\xEA\xE8\xF5 \xE1\xF3\xEA\xE2 ";
const std::string kZnak = "\xC7\xED\xE0\xEA\xEE\xE2 ";
// The backslash is escaped, so it is one byte, and two spaces end the label; both matter for the
// 37 bytes expected below.
const std::string kMathz =
    "\xD6\xE8\xF4\xF0 \xE8 (\xEC\xE0\xF2 \xE7\xED\xE0\xEA\xEE\xE2 0-9,%,/,+,-,*,\\)  ";
const std::string kProbel = "\xC2\xF1\xE5\xE3\xEE \xEF\xF0\xEE\xE1\xE5\xEB\xEE\xE2 ";
const std::string kLength = "\xC2\xF1\xE5\xE3\xEE \xE4\xEB\xE8\xED\xE0 \xF2\xE5\xEA\xF1\xF2\xE0 ";
const std::string kPercent =
    "\xCF\xF0\xEE\xF6\xE5\xED\xF2\xED\xEE\xE5 \xF1\xEE\xEE\xF2\xED\xEE\xF8\xE5\xED\xE8\xE5 RUS/ENG "
    "= ";

TEST(CharClass, EveryByteHasTheClassOfItsRange) {
  for (int b = 0; b < 256; ++b) {
    // Znak is what remains when no branch matches, such as 0x7F and 0x80 to 0xBF. Byte 0 is not
    // found among the signs, since the view stops before the literal's terminator, so it goes on
    // to the Probel branch.
    TCharClass expected = TCharClass::Znak;
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z')) {
      expected = TCharClass::Eng;
    } else if ((b >= '0' && b <= '9') ||
               std::string_view("+^-/*()\\").find(char(b)) != std::string_view::npos) {
      expected = TCharClass::Mathz;
    } else if (b <= 0x20) {
      expected = TCharClass::Probel;
    } else if (b >= 0xC0) {
      expected = TCharClass::Rus;
    }
    EXPECT_EQ(kCharClassTable[b], expected) << "byte " << b;
  }
}

// Each Cyrillic letter must take one byte; labels saved as UTF-8 would come out longer and fail
// here.
TEST(CharClass, LabelLengthsAreWindows1251Bytes) {
  EXPECT_EQ(kEng.size(), 15u);
  EXPECT_EQ(kRus.size(), 13u);
  EXPECT_EQ(kZnak.size(), 7u);
  EXPECT_EQ(kMathz.size(), 37u);
  EXPECT_EQ(kProbel.size(), 15u);
  EXPECT_EQ(kLength.size(), 19u);
  EXPECT_EQ(kPercent.size(), 33u);
}

// Lines are joined by CR LF, but nothing follows the percentage, so a trailing line break in the
// real report would fail the comparison.
std::string Report(std::uint64_t eng, std::uint64_t rus, std::uint64_t znak, std::uint64_t mathz,
                   std::uint64_t probel, std::uint64_t length, const std::string& percent) {
  return kEng + std::to_string(eng) + "\r\n" + kRus + std::to_string(rus) + "\r\n" + kZnak +
         std::to_string(znak) + "\r\n" + kMathz + std::to_string(mathz) + "\r\n" + kProbel +
         std::to_string(probel) + "\r\n" + kLength + std::to_string(length) + "\r\n" + kPercent +
         percent;
}

TEST(AnalyzeText, WorkedExampleIs160Bytes) {
  TntStr result;
  AnalyzeText("ab\r\n\xE2\xE3", result);
  EXPECT_EQ(result.Ratio, 0.5);
  EXPECT_EQ(result.PercentText, "50%");
  EXPECT_EQ(result.ReportText, Report(2, 2, 0, 0, 2, 6, "50%"));
  // The labels take 139 bytes, six CR LF pairs 12, the six one-digit counts 6 and "50%" 3, which
  // makes 160.
  EXPECT_EQ(result.ReportText.size(), 160u);
}

// The name becomes part of the test's name, so it must be unique and hold only letters, digits or
// underscores. The text is a std::string because one row contains a NUL.
struct TCase {
  const char* name;
  std::string text;
  TCounts counts;  // eng, rus, znak, mathz, probel
  const char* percent;
};

class AnalyzeTextCases : public testing::TestWithParam<TCase> {};

TEST_P(AnalyzeTextCases, CountsAndReport) {
  const TCase& c = GetParam();
  // Both strings start out filled, so a result that is appended to or left unwritten fails the
  // comparisons.
  TntStr result{0.25, "stale", "stale"};
  AnalyzeText(c.text, result);
  EXPECT_EQ(CountText(c.text), c.counts);
  EXPECT_EQ(result.PercentText, c.percent);
  EXPECT_EQ(result.ReportText, Report(c.counts.eng, c.counts.rus, c.counts.znak, c.counts.mathz,
                                      c.counts.probel, c.text.size(), c.percent));
}

// The NUL row passes its length of 4 explicitly, as a plain literal would end at the first byte
// and give an empty text.
INSTANTIATE_TEST_SUITE_P(
    Rows, AnalyzeTextCases,
    testing::Values(TCase{"Empty", "", {0, 0, 0, 0, 0}, "0%"},
                    TCase{"OnlyLatin", "Hello", {5, 0, 0, 0, 0}, "0%"},
                    TCase{"OneCyrillic", "\xC6", {0, 1, 0, 0, 0}, "100%"},
                    TCase{"NoLetters", "1 + 2, .?", {0, 0, 3, 3, 3}, "0%"},
                    TCase{"DigitsOnly", "42 ()", {0, 0, 0, 4, 1}, "0%"},
                    // The percent and equals signs are other signs despite the label.
                    TCase{"Arithmetic", "2+2=4%", {0, 0, 2, 4, 0}, "0%"},
                    // Ё and ё sit outside C0-FF.
                    TCase{"YoIsASign", "\xA8\xB8", {0, 0, 2, 0, 0}, "0%"},
                    TCase{"TabNbspDel", "\t\xA0\x7F", {0, 0, 2, 0, 1}, "0%"},
                    TCase{"NulAndControls", std::string("\0\x1F\r\n", 4), {0, 0, 0, 0, 4}, "0%"},
                    TCase{"OneThird", "ab\xE0", {2, 1, 0, 0, 0}, "33%"},
                    TCase{"TwoThirds", "a\xE0\xE1", {1, 2, 0, 0, 0}, "67%"}),
    [](const testing::TestParamInfo<TCase>& row) { return row.param.name; });

TEST(AnalyzeText, EarlierReportIsOrdinaryInput) {
  TntStr first;
  AnalyzeText("ab\r\n\xE2\xE3", first);
  TntStr second;
  AnalyzeText(first.ReportText, second);
  const TCounts counts = CountText(first.ReportText);
  EXPECT_EQ(counts.Length(), 160u);
  EXPECT_EQ(counts.eng, 6u);  // RUS and ENG
  // The percentage is taken from the result itself, so this line checks the layout and the counts
  // but not the percentage.
  EXPECT_EQ(second.ReportText, Report(counts.eng, counts.rus, counts.znak, counts.mathz,
                                      counts.probel, 160, second.PercentText));
}

TEST(TCensus, PiecesCutAtEveryPositionGiveTheWholeCounts) {
  std::string text;
  for (int b = 0; b < 256; ++b) text += static_cast<char>(b);
  text += "Mixed \xD0\xF3\xF1 text, 1+1\r\n";
  const TCounts whole = CountTextScalar(text);
  EXPECT_EQ(whole.Length(), text.size());
  // Both ends are included, so an empty first piece and an empty second piece are tried too;
  // substr accepts a start equal to the size.
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    TCensus census;
    census.Add(std::string_view(text).substr(0, cut));
    census.Add(std::string_view(text).substr(cut));
    ASSERT_EQ(census.Counts(), whole) << "cut at " << cut;
  }
}

}  // namespace
}  // namespace ruseng
