// The code unit census on every path against the UTF-8 census of the same
// text's UTF-8 form, on texts of each width.
#include "ruseng/code_unit_census.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ruseng/kernels.h"
#include "ruseng/utf8.h"
#include "ruseng/utf8_census.h"
#include "test_random.h"

namespace ruseng {

void PrintTo(const TCodeUnitPath& path, std::ostream* out) { *out << path.name; }

namespace {

// The UTF-8 census of `text`'s UTF-8 form, a surrogate as U+FFFD.
template <typename TUnit>
TCodeUnitCounts ThroughUtf8(const std::vector<TUnit>& text) {
  std::string utf8;
  for (const char32_t c : text) AppendUtf8(c >= 0xD800 && c < 0xE000 ? 0xFFFD : c, utf8);
  TUtf8Census census(SupportedUtf8Paths().front());
  census.Add(utf8);
  census.Finish();
  return {census.Counts(), census.Replaced()};
}

// Code points of every kind the census tells apart, with what may follow to
// compose; a text of a narrow width takes those that fit.
const char32_t kKinds[] = {
    U'a',   U'Z',   U' ',   U'\t',  U'\r',  U'\n',  U'0',    U'(',    U',',    U'.',    U'\\',
    U'^',   U'=',   U'\0',  0x7F,   0x80,   0x98,   0xA0,    0xAB,    0xB5,    0xE9,    0xFF,
    U'Ж',   U'я',   U'А',   U'ё',   U'Ё',   0x0300, 0x0301,  0x0306,  0x0308,  0x0483,  0x04FF,
    0x0450, U'е',   U'И',   U'—',   U'№',   U'€',   0x2028,  0x2029,  0x2030,  0x4E00,  0xFEFF,
    0xFFFD, 0xFFFF, 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0x10000, 0x1F600, 0x1D165, 0x10FFFF,
    // The edges of the NFC-inert blocks and of the Windows-1251 forms, and
    // units whose low byte alone would read as a CR, a LF or a letter.
    0x00AD, 0x0400, 0x040D, 0x045F, 0x0460, 0x047F, 0x0480, 0x0482, 0x048A, 0x0491, 0x04C0,
    0x010D, 0x050A, 0x0161, 0x0A0D, 0x200D, 0x2010, 0x205E, 0x205F, 0x207F, 0x2080, 0x2122,
    0xFF0A, 0x1000D, 0x1040A};

template <typename TUnit>
char32_t RandomKind(testing_support::TRandom& random) {
  constexpr char32_t kEnd = sizeof(TUnit) == 1 ? 0x100 : sizeof(TUnit) == 2 ? 0x10000 : 0x110000;
  for (;;) {
    const char32_t c = kKinds[random.Below(std::size(kKinds))];
    if (c < kEnd) return c;
  }
}

// Russian prose in the main, with a rare other kind, so that the vector
// steps run long between the characters they do not take.
template <typename TUnit>
std::vector<TUnit> RandomText(testing_support::TRandom& random, std::size_t size,
                              std::size_t rare_one_in) {
  std::vector<TUnit> text(size);
  const char32_t common[] = {U'о', U'е', U'а', U'н', U' ', U'т', U's', U',', U'\n', U'1'};
  const std::size_t common_count = sizeof(TUnit) == 1 ? 0 : std::size(common);
  for (TUnit& unit : text) {
    if (common_count != 0 && random.Below(rare_one_in) != 0) {
      unit = static_cast<TUnit>(common[random.Below(common_count)]);
    } else {
      unit = static_cast<TUnit>(RandomKind<TUnit>(random));
    }
  }
  return text;
}

template <typename TUnit>
void ExpectAgreesOnEveryPath(const std::vector<TUnit>& text, const char* what) {
  const TCodeUnitCounts expected = ThroughUtf8(text);
  for (const TCodeUnitPath& path : SupportedCodeUnitPaths()) {
    ASSERT_EQ(CountCodePoints(std::span<const TUnit>(text), path), expected)
        << path.name << ", " << what << ", " << text.size() << " units";
  }
}

template <typename TUnit>
void ExpectAgreesAtEveryLengthAndAlignment() {
  testing_support::TRandom random(25 + sizeof(TUnit));
  for (const std::size_t rare : {2, 40}) {
    for (std::size_t size = 0; size <= 140; ++size) {
      const std::vector<TUnit> text = RandomText<TUnit>(random, size + 3, rare);
      for (std::size_t shift = 0; shift < 4; ++shift) {
        const std::vector<TUnit> part(text.begin() + static_cast<std::ptrdiff_t>(shift),
                                      text.begin() + static_cast<std::ptrdiff_t>(shift + size));
        // A copy of its own at each shift: its first unit moves against
        // the vector width.
        std::vector<TUnit> shifted(shift + size);
        std::copy(part.begin(), part.end(), shifted.begin() + static_cast<std::ptrdiff_t>(shift));
        const std::span<const TUnit> view(shifted.data() + shift, size);
        const TCodeUnitCounts expected = ThroughUtf8(part);
        for (const TCodeUnitPath& path : SupportedCodeUnitPaths()) {
          ASSERT_EQ(CountCodePoints(view, path), expected)
              << path.name << ", " << size << " units at shift " << shift << ", rare 1 in " << rare;
        }
      }
    }
  }
  for (const std::size_t size : {255, 256, 257, 1000, 4099}) {
    ExpectAgreesOnEveryPath(RandomText<TUnit>(random, size, 60), "long");
  }
}

TEST(CodeUnitCensus, Latin1AgreesWithTheUtf8CensusAtEveryLengthAndAlignment) {
  ExpectAgreesAtEveryLengthAndAlignment<std::uint8_t>();
}
TEST(CodeUnitCensus, Ucs2AgreesWithTheUtf8CensusAtEveryLengthAndAlignment) {
  ExpectAgreesAtEveryLengthAndAlignment<char16_t>();
}
TEST(CodeUnitCensus, Ucs4AgreesWithTheUtf8CensusAtEveryLengthAndAlignment) {
  ExpectAgreesAtEveryLengthAndAlignment<char32_t>();
}

// A CR LF, a letter and its mark, or a surrogate pair on each side of every
// step boundary of the widest vector.
TEST(CodeUnitCensus, PairsAcrossEveryBoundary) {
  const std::u32string pairs[] = {
      U"\r\n",       U"е\u0308", U"\U0001F600\u0301", std::u32string{0xD800, 0xDC00},
      U"\r\u0301\n", U"\u2029\n"};
  for (const std::u32string& pair : pairs) {
    for (std::size_t at = 0; at < 70; ++at) {
      std::vector<char32_t> text(70 + pair.size(), U'ж');
      std::copy(pair.begin(), pair.end(), text.begin() + static_cast<std::ptrdiff_t>(at));
      ExpectAgreesOnEveryPath(text, "pair");
      if (std::all_of(pair.begin(), pair.end(), [](char32_t c) { return c < 0x10000; })) {
        ExpectAgreesOnEveryPath(std::vector<char16_t>(text.begin(), text.end()), "pair");
      }
    }
  }
}

// Long enough, in one class, to overflow a narrow lane counter.
TEST(CodeUnitCensus, LongRunsOfOneClass) {
  for (const char32_t c : {U'a', U'Ж', U'\n', U'\r', U' ', U'ё', char32_t{0xD800}}) {
    ExpectAgreesOnEveryPath(std::vector<char16_t>(600'000, static_cast<char16_t>(c)), "one class");
  }
  ExpectAgreesOnEveryPath(std::vector<std::uint8_t>(1'100'000, 'a'), "one class");
  ExpectAgreesOnEveryPath(std::vector<char32_t>(600'000, U'\n'), "one class");
}

// The rules the UTF-8 census shares, pinned on their own.
TEST(CodeUnitCensus, Rows) {
  struct TRow {
    const char* name;
    std::u16string text;
    TCounts counts;
    std::uint64_t replaced;
  };
  const TRow rows[] = {
      {"CR LF, lone CR, lone LF", u"\r\n\r\n\r", {.probel = 6}, 0},
      {"a letter and its mark compose", u"е\u0308ж", {.rus = 1, .znak = 1}, 0},
      {"a mark first composes with nothing", u"\u0301а", {.rus = 1, .znak = 1}, 1},
      {"two stretches apart", u"е\u0308" + std::u16string(20, u'ж') + u"е\u0308",
       {.rus = 20, .znak = 2}, 0},
      // Each surrogate code point is a character of its own.
      {"two surrogates are two", std::u16string{0xD800, 0xDC00}, {.znak = 2}, 2},
      {"paragraph separator", u"\u2029x", {.eng = 1, .probel = 2}, 0},
      {"no form", u"é日", {.znak = 2}, 2},
  };
  for (const TRow& row : rows) {
    for (const TCodeUnitPath& path : SupportedCodeUnitPaths()) {
      const TCodeUnitCounts got = CountCodePoints(std::span<const char16_t>(row.text), path);
      EXPECT_EQ(got.counts, row.counts) << row.name << ", " << path.name;
      EXPECT_EQ(got.replaced, row.replaced) << row.name << ", " << path.name;
    }
  }
}

TEST(CodeUnitPathChoice, FollowsTheCensusKernel) {
  EXPECT_EQ(SupportedCodeUnitPaths().front().name, "scalar");
  bool found = false;
  for (const TCodeUnitPath& path : SupportedCodeUnitPaths())
    found |= path.name == ActiveKernel().name;
  EXPECT_EQ(ActiveCodeUnitPath().name,
            found ? ActiveKernel().name : SupportedCodeUnitPaths().back().name);
}

}  // namespace
}  // namespace ruseng
