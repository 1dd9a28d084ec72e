/*
 * Checks the parsing of percentage texts and then the comparison of letter counts with the parsed
 * bounds. The second test builds its bounds with ParseSharePercent, so it depends on the first
 * one's subject, and decimals too fine for a double reach CompareShare intact.
 */
#include <gtest/gtest.h>

#include "ruseng/share_bound.h"

namespace ruseng {
namespace {

TEST(SharePercent, Parses) {
  struct TRow {
    const char* text;
    // Empty when the text must be refused; the row's scale is then not looked at.
    std::optional<std::uint64_t> digits;
    unsigned scale;
  };
  const TRow rows[] = {
      {"80", 80, 0},
      {"12.5", 125, 1},
      {"0", 0, 0},
      {"100", 100, 0},
      {"100.000", 100000, 3},
      {"0080", 80, 0},
      {"0.000000000000001", 1, 15},
      {"", std::nullopt, 0},
      {".5", std::nullopt, 0},
      {"5.", std::nullopt, 0},
      {"100.001", std::nullopt, 0},
      {"101", std::nullopt, 0},
      {"99999999999999999999999", std::nullopt, 0},
      {"-1", std::nullopt, 0},
      {"+1", std::nullopt, 0},
      {"1e2", std::nullopt, 0},
      {"50%", std::nullopt, 0},
      {" 50", std::nullopt, 0},
      {"1.2.3", std::nullopt, 0},
      {"0.0000000000000001", std::nullopt, 0},  // more decimals than are held
  };
  for (const TRow& row : rows) {
    const auto parsed = ParseSharePercent(row.text);
    // Stops the test on a mismatch, so past the next line both optionals hold a value and may be
    // dereferenced.
    ASSERT_EQ(parsed.has_value(), row.digits.has_value()) << row.text;
    if (!parsed) continue;
    EXPECT_EQ(parsed->digits, *row.digits) << row.text;
    EXPECT_EQ(parsed->scale, row.scale) << row.text;
  }
}

TEST(CompareShare, ExactAtTheBoundary) {
  struct TRow {
    std::uint64_t rus, eng;
    const char* percent;
    int expected;
  };
  // For 1 of 3 letters, 33.3 means comparing 1 * 1000 with 333 * 3 = 999, so the share is above;
  // 33.4 gives 1002, so it is below.
  const TRow rows[] = {
      {4, 1, "80", 0},
      {4, 1, "79.999999999999999", 1},
      {4, 1, "80.000000000000001", -1},
      {1, 7, "12.5", 0},  // its percentage text rounds to 13%
      {1, 2, "33.3", 1},
      {1, 2, "33.4", -1},
      // 2/7 = 28.571428571428571428...: as doubles, 2.0 / 7 * 100 and this
      // bound are the same number.
      {2, 7 - 2, "28.57142857142857", 1},
      {2, 7 - 2, "28.571428571428572", -1},
      {0, 0, "0", 0},  // no letters: share 0
      {0, 0, "0.000000000000001", -1},
      {5, 0, "100", 0},
      {5, 0, "99.999999999999999", 1},
      {0, 5, "0", 0},
      {0, 5, "0.000000000000001", -1},
      // Counts near the top of 64 bits still compare exactly.
      {UINT64_MAX, UINT64_MAX, "50", 0},
      {UINT64_MAX, UINT64_MAX - 1, "50", 1},
      {UINT64_MAX - 1, UINT64_MAX, "50", -1},
  };
  for (const TRow& row : rows) {
    const auto percent = ParseSharePercent(row.percent);
    ASSERT_TRUE(percent) << row.percent;
    // Designated initializers must follow the order of declaration, hence eng before rus, the
    // reverse of the rows.
    const int got = CompareShare(TCounts{.eng = row.eng, .rus = row.rus}, *percent);
    // Reduces the result to -1, 0 or 1, so only its sign is checked.
    EXPECT_EQ((got > 0) - (got < 0), row.expected)
        << row.rus << "/" << row.eng << " against " << row.percent;
  }
}

}  // namespace
}  // namespace ruseng
