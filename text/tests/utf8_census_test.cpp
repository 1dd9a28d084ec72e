#include "ruseng/utf8_census.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "utf8_reference.h"

namespace ruseng {
namespace {

void ExpectSameAsConversion(std::string_view utf8, std::size_t piece_size) {
  const TConvertedCounts expected = ConvertThenCount(utf8);
  TUtf8Census census;
  for (std::size_t at = 0; at < utf8.size(); at += piece_size)
    census.Add(utf8.substr(at, piece_size));
  census.Finish();
  ASSERT_EQ(census.Counts(), expected.counts) << "piece size " << piece_size;
  ASSERT_EQ(census.Replaced(), expected.replaced);
  ASSERT_EQ(census.IllFormed(), expected.ill_formed);
}

struct TUtf8Case {
  const char* name;
  std::string utf8;
};

class Utf8CensusCases : public testing::TestWithParam<TUtf8Case> {};

TEST_P(Utf8CensusCases, AgreesWithConvertThenCountAtEveryPieceSize) {
  const std::string& utf8 = GetParam().utf8;
  for (std::size_t piece = 1; piece <= utf8.size() + 1; ++piece)
    ExpectSameAsConversion(utf8, piece);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Utf8CensusCases,
    testing::Values(TUtf8Case{"Empty", ""}, TUtf8Case{"Ascii", "Hello, world 1+1=2"},
                    TUtf8Case{"Mixed", "Привет, world! Ёжик ёлка №5 — «да»"},
                    TUtf8Case{"LineBreaks", "a\nb\rc\r\nd\r\r\n\n\re\u2028f\u2029"},
                    TUtf8Case{"CrAtEndOfBulk", "abc\r\ndef\r"},
                    TUtf8Case{"Composing", "e\u0301 И\u0306 a\u0308\u0323x Е\u0308\n\u0301"},
                    TUtf8Case{"ComposingAfterAscii", "abcdefghi\u0301jk"},
                    TUtf8Case{"Astral", "a\U0001F600b\U00010000"},
                    TUtf8Case{"Hangul", "\u1100\u1161\u11A8 \uAC00\u11A8"},
                    TUtf8Case{"Singletons", "\u212B\u2126\u0340A"},
                    // Truncated, overlong, surrogate, out of range, stray continuation.
                    TUtf8Case{"IllFormed",
                              "a\xE2\x82 b\xC0\xAF c\xED\xA0\x80 d\xF4\x90\x80\x80 "
                              "\x80\xBF e\xF0\x9F\x98 f\xFF\xE0\x80"},
                    TUtf8Case{"TruncatedAtEnd", "ok\xF0\x9F\x98"}),
    [](const testing::TestParamInfo<TUtf8Case>& row) { return row.param.name; });

TEST(Utf8Census, RandomInputAgreesWithConvertThenCount) {
  std::mt19937 random(1251);
  // Bytes drawn from a palette that makes both well-formed and ill-formed
  // sequences frequent.
  const std::string palette =
      "aZ9 \r\n+%\xD0\xD1\x90\xBF\x81\xCC\x81\xE2\x80\x94\xF0\x9F\x98\x80\xED\xC3\xA9\xFF";
  for (int round = 0; round < 400; ++round) {
    std::string utf8;
    const int length = static_cast<int>(random() % 200);
    for (int k = 0; k < length; ++k) utf8 += palette[random() % palette.size()];
    for (const std::size_t piece :
         {std::size_t{1}, std::size_t{3}, std::size_t{7}, std::size_t{1000}}) {
      ExpectSameAsConversion(utf8, piece);
    }
  }
}

TEST(Utf8Census, LongRunWithoutStableStarterIsCountedInBoundedSegments) {
  std::string utf8;
  for (int k = 0; k < 20000; ++k) utf8 += (k % 7 == 0) ? "\u0301" : "\u65E5";  // 日 and acute
  ExpectSameAsConversion(utf8, 4096);
}

// Past the hard limit, a letter followed by a million combining marks: a
// run without a place to cut must not be scanned again for each mark.
TEST(Utf8Census, LongRunOfCombiningMarksIsCountedInLinearTime) {
  std::string utf8 = "a";
  for (int k = 0; k < (1 << 20) + 5000; ++k) utf8 += "\u0301";
  ExpectSameAsConversion(utf8, 65536);
}

TEST(Utf8Census, ReportsIllFormedOffsets) {
  TUtf8Census census;
  census.Add("ab\xFF");
  census.Add("c\xE2\x82");
  census.Add("d");
  census.Finish();
  EXPECT_EQ(census.IllFormedOffsets(), (std::vector<std::uint64_t>{2, 4}));
}

}  // namespace
}  // namespace ruseng
