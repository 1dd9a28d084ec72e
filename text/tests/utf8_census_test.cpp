#include "ruseng/utf8_census.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ruseng/kernels.h"
#include "ruseng/nfc_inert.h"
#include "ruseng/utf8.h"
#include "utf8_reference.h"
#include "test_random.h"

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
  testing_support::TRandom random(1251);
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
      {"\xEF\xBB", true, "?"},                  // cut short: ill-formed, not a mark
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
// units below; the "taken" ones are what the vector paths count themselves
// (ASCII and NFC-inert characters up to U+FFFF), the others are what they
// leave to the decoder.
class Utf8Paths : public testing::TestWithParam<TUtf8Path> {};

struct TTextProfile {
  const char* name;
  int other_per_mille;  // share of units that are not taken
};

constexpr TTextProfile kProfiles[] = {{"taken only", 0}, {"few others", 15}, {"many others", 250}};

const std::vector<std::string> kTakenUnits = {
    "a",      "Z",      "q",      "7",      "+",      "(",      "\\",     "%",      "=",
    ".",      " ",      "\t",     "\x7F",   "\n",     "\r",     "\r\n",   "А",      "Я",
    "а",      "п",      "р",      "я",      "Ё",      "ё",      "\u0400", "\u0402", "\u040D",
    "\u040F", "\u0450", "\u045D", "\u045F", "\u0460", "\u047F", "И",      "е",
    "\u0474",  // И, е and Ѵ compose with a following mark
    "«",      "»",      "\u00A0", "—",      "–",      "№",      "…",      "„",      "“",
    "”",      "‘",      "’",      "\u00A9", "\u00E9", "\u02FF", "\u0490", "\u0491", "\u04FF",
    "€",      "™",      "\u2010", "\u205E", "\u2028", "\u2029", "\u65E5", "\uAC00", "\uFFFD"};
const std::vector<std::string> kOtherUnits = {
    "\u0301",       "\u0306", "\u0308", "\u030F",      "\u0483",     "\u2000",   "\u200F",
    "\u2060",       "\u2100", "\u212B", "\uFEFF",      "\U0001F600", "\xFF",     "\x80",
    "\xBF",         "\xD0",   "\xD1",   "\xE2",        "\xE2\x82",   "\xC0\xAF", "\xED\xA0\x80",
    "\xF0\x9F\x98", "\xF5",   "\xCC",   "\xE0\x80\x80"};

std::string RandomUtf8(testing_support::TRandom& random, const TTextProfile& profile, std::size_t length) {
  std::string utf8;
  while (utf8.size() < length) {
    const bool other = static_cast<int>(random() % 1000) < profile.other_per_mille;
    const std::vector<std::string>& units = other ? kOtherUnits : kTakenUnits;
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
  testing_support::TRandom random(1251);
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
  testing_support::TRandom random(866);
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
// and in pieces that cut sequences and CR LF.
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
      {"\r", TCharClass::Probel, 2, 0},   {"—", TCharClass::Znak, 1, 0},
      {"«", TCharClass::Znak, 1, 0},      {"\u00A0", TCharClass::Znak, 1, 0},
      {"№", TCharClass::Znak, 1, 0},      {"…", TCharClass::Znak, 1, 0},
      {"\u00E9", TCharClass::Znak, 1, 1}, {"\u65E5", TCharClass::Znak, 1, 1},
      {"\uFFFD", TCharClass::Znak, 1, 1}, {"\u2028", TCharClass::Probel, 2, 0},
      {"\u0301", TCharClass::Znak, 1, 1},  // a run of marks, left to the decoder
  };
  for (const TRun& run : runs) {
    std::string utf8;
    while (utf8.size() < 300000) utf8 += run.unit;
    const std::uint64_t units = utf8.size() / run.unit.size();
    TCounts counts;
    counts[run.counter] = units * run.text_bytes;
    const TConvertedCounts expected{counts, units * run.replaced, 0};
    SCOPED_TRACE(testing::PrintToString(run.unit));
    ExpectEqual(CountWith(GetParam(), utf8), expected);
    ExpectEqual(CountWith(GetParam(), utf8, {4095, 100001, 100002, 222223}), expected);
  }
}

// ASCII runs of every length modulo a step, long enough for the vector paths
// to hand them to the byte census's kernel (in pieces, past the longest),
// between Cyrillic, with line breaks inside and at their ends.
TEST_P(Utf8Paths, AgreeWithConvertThenCountAroundLongAsciiRuns) {
  testing_support::TRandom random(1252);
  const std::string ascii = "ab Z9+%.\t\n\r\n\r";
  for (std::size_t length = 200; length < 9000; length += 61) {
    std::string run;
    for (std::size_t k = 0; k < length; ++k) run += ascii[random() % ascii.size()];
    for (const char* after : {"ё", "\n", "\u0301"}) {
      const std::string utf8 = "Жи" + run + "\r" + after + run + "я";
      SCOPED_TRACE(testing::Message() << "run of " << length << ", then " << after);
      ExpectEqual(CountWith(GetParam(), utf8), ConvertThenCount(utf8));
    }
  }
}

// Every character up to U+FFFF between ASCII letters, in every position of
// a step: the vector paths take the NFC-inert ones and stop before the
// others, and agree with convert-then-count either way.
TEST_P(Utf8Paths, EveryCharacterUpToFFFF) {
  for (char32_t c = 0x80; c < 0x10000; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::string utf8((c * 7) % 64, 'x');
    const std::size_t at = utf8.size();
    AppendUtf8(c, utf8);
    utf8.append(70, 'y');
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << unsigned{c});
    ExpectEqual(CountWith(GetParam(), utf8), ConvertThenCount(utf8));
    if (GetParam().CountBlocks == nullptr) continue;
    TCounts counts;
    std::uint64_t replaced = 0;
    const std::size_t taken = GetParam().CountBlocks(
        reinterpret_cast<const unsigned char*>(utf8.data()), utf8.size(), false, counts, replaced);
    ASSERT_EQ(taken, IsNfcInert(c) ? utf8.size() : at);
  }
}

// Where a block routine stops, and what it counts up to there: the text
// before the stop, converted and counted.
TEST_P(Utf8Paths, BlockRoutineStopsBeforeWhatItDoesNotTake) {
  if (GetParam().CountBlocks == nullptr) GTEST_SKIP() << "the scalar path has no blocks";
  // 256 bytes of "abcя" repeated (the pairs at 5k+3), with `insert` written
  // from byte `at` on, which may lengthen the text.
  constexpr std::size_t kAll = ~std::size_t{0};
  struct TRow {
    const char* name;
    std::size_t at;
    std::string insert;
    std::size_t taken;  // kAll: the whole text
  };
  const TRow rows[] = {
      {"plain", 0, "", kAll},
      {"dash", 10, "—", kAll},
      {"guillemets across a step", 62, "«»", kAll},
      {"no-break space", 63, "\u00A0", kAll},
      {"numero sign", 127, "№", kAll},
      {"line separator", 200, "\u2028", kAll},
      {"replacement character at the end", 255, "\uFFFD", kAll},
      {"combining mark", 130, "\u0301", 130},
      {"astral", 200, "\U0001F600", 200},
      {"byte order mark", 5, "\uFEFF", 5},
      {"stray continuation", 65, "\x90", 65},
      {"pair lead without continuation", 100, "\xD0", 100},
      {"pair lead before a step without continuation", 63,
       "\xD1"
       "a",
       63},
      {"dash cut short", 90, "\xE2\x80", 90},
      {"overlong", 33, "\xE0\x80\x80", 33},
      {"surrogate", 70, "\xED\xA0\x80", 70},
      {"combining other lead", 250, "\xD2\x83", 250},
      {"dash cut short by the end", 255, "\xE2\x80", 255},
  };
  for (const TRow& row : rows) {
    std::string text;
    while (text.size() < 256) text += "abcя";
    text.resize(256);
    text.replace(row.at, row.insert.size(), row.insert);
    // Writing over bytes may leave half a pair after the insert; mend it.
    for (std::size_t k = row.at + row.insert.size(); k < text.size(); ++k) {
      if ((static_cast<unsigned char>(text[k]) & 0xC0) != 0x80) break;
      text[k] = 'z';
    }
    TCounts counts;
    std::uint64_t replaced = 0;
    const std::size_t taken = GetParam().CountBlocks(
        reinterpret_cast<const unsigned char*>(text.data()), text.size(), false, counts, replaced);
    EXPECT_EQ(taken, row.taken == kAll ? text.size() : row.taken) << row.name;
    const TConvertedCounts expected = ConvertThenCount(std::string_view(text).substr(0, taken));
    EXPECT_EQ(counts, expected.counts) << row.name;
    EXPECT_EQ(replaced, expected.replaced) << row.name;
  }
}

// A CR before the input ends its line break when the input starts with LF.
TEST_P(Utf8Paths, BlockRoutineFinishesTheLineBreakBefore) {
  if (GetParam().CountBlocks == nullptr) GTEST_SKIP() << "the scalar path has no blocks";
  for (const std::size_t size : {32u, 64u, 65u, 200u}) {
    std::string text(size, 'a');
    text[0] = '\n';
    TCounts counts;
    std::uint64_t replaced = 0;
    ASSERT_EQ(GetParam().CountBlocks(reinterpret_cast<const unsigned char*>(text.data()), size,
                                     true, counts, replaced),
              size);
    EXPECT_EQ(counts, (TCounts{.eng = size - 1})) << size;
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
#if defined(__x86_64__)
  // Every census kernel here has a UTF-8 path of its name.
  EXPECT_EQ(ActiveUtf8Path().name, ActiveKernel().name);
#else
  EXPECT_EQ(ActiveUtf8Path().name, paths.back().name);
#endif
  if (const char* forced = std::getenv("RUSENG_KERNEL");
      forced != nullptr && std::string_view(forced) == "scalar") {
    EXPECT_EQ(ActiveUtf8Path().name, "scalar");
  }
}

}  // namespace
}  // namespace ruseng
