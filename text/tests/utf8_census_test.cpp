#include "ruseng/utf8_census.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ruseng/kernels.h"
#include "utf8_reference.h"

namespace ruseng {

void PrintTo(const TUtf8Path& path, std::ostream* out) { *out << path.name; }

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
                    // U+FEFF inside the text is a character like any other, also where it
                    // starts a run that may compose.
                    TUtf8Case{"ByteOrderMarkInside", "a\r\n\uFEFF\u0301\uFEFFb"},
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
  for (int k = 0; k < 20000; ++k) utf8 += (k % 7 == 0) ? "\u0301" : "\u3042";  // あ and acute
  ExpectSameAsConversion(utf8, 4096);
}

// Past the hard limit, a letter followed by a million combining marks: a
// run without a place to cut must not be scanned again for each mark.
TEST(Utf8Census, LongRunOfCombiningMarksIsCountedInLinearTime) {
  std::string utf8 = "a";
  for (int k = 0; k < (1 << 20) + 5000; ++k) utf8 += "\u0301";
  ExpectSameAsConversion(utf8, 65536);
}

TEST(Utf8Census, ReportsIllFormedOffsetsFromTheStartOfTheInput) {
  TUtf8Census census(TUtf8Census::TSettings{.start_offset = 100});
  census.Add("ab\xFF");
  census.Add("c\xE2\x82");
  census.Add("d");
  census.Finish();
  EXPECT_EQ(census.IllFormedLog().FirstOffsets(), (std::vector<std::uint64_t>{102, 104}));
  EXPECT_EQ(census.IllFormed(), 2u);
}

// The Text a census hands out, in every cut into two pieces, against the
// conversion of the whole; with the byte order mark dropped or kept.
TEST(Utf8Census, HandsOutTheTextItCounts) {
  struct TRow {
    std::string_view utf8;
    bool drop_byte_order_mark;
    std::string_view text;
  };
  const TRow rows[] = {
      {"ab\r\n\xD0\xB2\xD0\xB3", false, "ab\r\n\xE2\xE3"},
      {"a\rb\nc\r", false, "a\r\nb\r\nc\r\n"},
      {"e\xCC\x81 \xE2\x80\x94\xF0\x9F\x98\x80", false, "?\x20\x97?"},  // é has no form
      {"\xEF\xBB\xBFok", true, "ok"},
      {"\xEF\xBB\xBFok", false, "?ok"},
      {"\xEF\xBB\xBF\xEF\xBB\xBF", true, "?"},  // only the first is a mark
      {"\xEF\xBB", true, "?"},                    // cut short: ill-formed, not a mark
      {"x\xEF\xBB\xBF", true, "x?"},
  };
  for (const TRow& row : rows) {
    for (std::size_t cut = 0; cut <= row.utf8.size(); ++cut) {
      TText text;
      TUtf8Census census(
          TUtf8Census::TSettings{.drop_byte_order_mark = row.drop_byte_order_mark, .text = &text});
      census.Add(row.utf8.substr(0, cut));
      census.Add(row.utf8.substr(cut));
      census.Finish();
      EXPECT_EQ(text, row.text) << row.utf8 << " cut at " << cut;
      EXPECT_EQ(census.Counts(), CountTextScalar(text)) << row.utf8 << " cut at " << cut;
    }
  }
}

// Every path against convert-then-count. Random text is built from the
// units below; the "fast" ones are what the vector paths take in whole
// blocks, the others send their blocks to the decoder.
class Utf8Paths : public testing::TestWithParam<TUtf8Path> {};

struct TTextProfile {
  const char* name;
  int other_per_mille;  // share of units that are not fast
};

constexpr TTextProfile kProfiles[] = {{"fast only", 0}, {"few others", 15}, {"many others", 250}};

const std::vector<std::string> kFastUnits = {"a",      "Z",      "q",      "7",      "+",
                                             "(",      "\\",     "%",      "=",      ".",
                                             " ",      "\t",     "\x7F",   "\n",     "\r",
                                             "\r\n",   "А",      "Я",      "а",      "п",
                                             "р",      "я",      "Ё",      "ё",      "\u0400",
                                             "\u0402", "\u040D", "\u040F", "\u0450", "\u045D",
                                             "\u045F", "\u0460", "\u047F", "И",      "е",
                                             "\u0474"};  // И, е and Ѵ compose with a following mark
const std::vector<std::string> kOtherUnits = {
    "\u0301", "\u0306", "\u0308",   "\u030F",   "\u00E9",       "\u00AB",       "\u02FF", "\u0483",
    "\u0490", "\u2014", "\u65E5",   "\u2028",   "\U0001F600",   "\xFF",         "\x80",   "\xBF",
    "\xD0",   "\xD1",   "\xE2\x82", "\xC0\xAF", "\xED\xA0\x80", "\xF0\x9F\x98", "\xF5",   "\xCC"};

std::string RandomUtf8(std::mt19937& random, const TTextProfile& profile, std::size_t length) {
  std::string utf8;
  while (utf8.size() < length) {
    const bool other = static_cast<int>(random() % 1000) < profile.other_per_mille;
    const std::vector<std::string>& units = other ? kOtherUnits : kFastUnits;
    utf8 += units[random() % units.size()];
  }
  utf8.resize(length);  // may cut the last sequence: ill-formed at the end
  return utf8;
}

TConvertedCounts CountWith(const TUtf8Path& path, std::string_view utf8,
                           std::initializer_list<std::size_t> cuts = {}) {
  TUtf8Census census(path);
  std::size_t at = 0;
  for (const std::size_t cut : cuts) {
    census.Add(utf8.substr(at, cut - at));
    at = cut;
  }
  census.Add(utf8.substr(at));
  census.Finish();
  return {census.Counts(), census.Replaced(), census.IllFormed()};
}

void ExpectEqual(const TConvertedCounts& got, const TConvertedCounts& expected) {
  ASSERT_EQ(got.counts, expected.counts);
  ASSERT_EQ(got.replaced, expected.replaced);
  ASSERT_EQ(got.ill_formed, expected.ill_formed);
}

TEST_P(Utf8Paths, AgreeWithConvertThenCountAtEveryLengthAndAlignment) {
  std::mt19937 random(1251);
  std::vector<char> buffer(512 + 64);
  for (const TTextProfile& profile : kProfiles) {
    for (std::size_t length = 0; length <= 300; ++length) {
      const std::string utf8 = RandomUtf8(random, profile, length);
      const TConvertedCounts expected = ConvertThenCount(utf8);
      for (std::size_t align = 0; align < 64; ++align) {
        std::memcpy(buffer.data() + align, utf8.data(), length);
        SCOPED_TRACE(testing::Message() << profile.name << ", length " << length << ", offset "
                                        << align << ": " << testing::PrintToString(utf8));
        ExpectEqual(CountWith(GetParam(), {buffer.data() + align, length}), expected);
      }
    }
  }
}

TEST_P(Utf8Paths, AgreeWithConvertThenCountWhenCutAnywhere) {
  std::mt19937 random(866);
  for (const TTextProfile& profile : kProfiles) {
    for (std::size_t length = 1; length <= 200; length += 3) {
      const std::string utf8 = RandomUtf8(random, profile, length);
      const TConvertedCounts expected = ConvertThenCount(utf8);
      for (std::size_t cut = 0; cut <= length; ++cut) {
        SCOPED_TRACE(testing::Message() << profile.name << ", cut at " << cut << " of "
                                        << testing::PrintToString(utf8));
        ExpectEqual(CountWith(GetParam(), utf8, {cut}), expected);
        ExpectEqual(CountWith(GetParam(), utf8, {cut / 2, cut}), expected);
      }
    }
  }
}

// Long runs of one character, past what any byte lane counter holds; whole
// and in pieces that cut pairs and CR LF.
TEST_P(Utf8Paths, CountLongRunsOfOneCharacter) {
  struct TRun {
    std::string unit;
    TCharClass counter;
    std::uint64_t text_bytes;  // per unit
    std::uint64_t replaced;    // per unit
  };
  const TRun runs[] = {
      {"я", TCharClass::Rus, 1, 0},       {"a", TCharClass::Eng, 1, 0},
      {"1", TCharClass::Mathz, 1, 0},     {"ё", TCharClass::Znak, 1, 0},
      {"\u0460", TCharClass::Znak, 1, 1},  // no Windows-1251 form
      {"\n", TCharClass::Probel, 2, 0},   {"\r\n", TCharClass::Probel, 2, 0},
      {"\r", TCharClass::Probel, 2, 0},
  };
  for (const TRun& run : runs) {
    std::string utf8;
    while (utf8.size() < (std::size_t{1} << 20)) utf8 += run.unit;
    const std::uint64_t units = utf8.size() / run.unit.size();
    TCounts counts;
    counts[run.counter] = units * run.text_bytes;
    const TConvertedCounts expected{counts, units * run.replaced, 0};
    SCOPED_TRACE(testing::PrintToString(run.unit));
    ExpectEqual(CountWith(GetParam(), utf8), expected);
    ExpectEqual(CountWith(GetParam(), utf8, {4095, 300001, 300002, 777777}), expected);
  }
}

// The vector block routines take whole blocks of ASCII and U+0400-U+047F and
// stop at the first block with anything else, so the tests above run them.
TEST_P(Utf8Paths, BlockRoutineTakesAsciiAndCyrillicBlocksOnly) {
  if (GetParam().CountBlocks == nullptr) GTEST_SKIP() << "the scalar path has no blocks";
  // 256 bytes of "abcя" repeated, its pairs at 5k+3 (some across 32-byte
  // boundaries, as 63-64), with `insert` written over bytes from `at` on.
  struct TRow {
    const char* name;
    std::size_t at;
    std::string insert;
    std::size_t counted;  // bytes of whole 32-byte blocks taken
  };
  const TRow rows[] = {
      {"plain", 0, "", 256},
      {"combining mark", 130, "\u0301", 128},
      {"dash", 10, "\u2014", 0},
      {"U+0080", 200, "\u0080", 192},
      {"stray continuation", 65, "\x90", 64},
      {"lead without continuation", 100, "\xD0", 96},
      {"other lead", 250, "\xD2", 224},
  };
  for (const TRow& row : rows) {
    std::string text;
    while (text.size() < 256) text += "abcя";
    text.resize(256);
    text.replace(row.at, row.insert.size(), row.insert);
    TCounts counts;
    std::uint64_t replaced = 0;
    EXPECT_EQ(GetParam().CountBlocks(reinterpret_cast<const unsigned char*>(text.data()),
                                     text.size(), false, counts, replaced),
              row.counted)
        << row.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Supported, Utf8Paths,
                         testing::ValuesIn(SupportedUtf8Paths().begin(),
                                           SupportedUtf8Paths().end()),
                         [](const testing::TestParamInfo<TUtf8Path>& row) {
                           return std::string(row.param.name);
                         });

// The path follows the census kernel, which honours RUSENG_KERNEL; ctest also
// runs this with the plain path forced.
TEST(Utf8PathChoice, FollowsTheCensusKernel) {
  const auto paths = SupportedUtf8Paths();
  ASSERT_EQ(paths.front().name, "scalar");
  EXPECT_EQ(paths.front().CountBlocks, nullptr);
  std::string_view expected = paths.back().name;
  for (const TUtf8Path& path : paths) {
    if (path.name == ActiveKernel().name) expected = path.name;
  }
  EXPECT_EQ(ActiveUtf8Path().name, expected);
  if (const char* forced = std::getenv("RUSENG_KERNEL");
      forced != nullptr && std::string_view(forced) == "scalar") {
    EXPECT_EQ(ActiveUtf8Path().name, "scalar");
  }
}

}  // namespace
}  // namespace ruseng
