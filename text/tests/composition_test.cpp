// Composition stretch by stretch against ICU's NFC of the whole text.
#include "ruseng/composition.h"

#include <gtest/gtest.h>
#include <unicode/unorm2.h>

#include <random>
#include <string>

#include "ruseng/nfc_inert.h"

namespace ruseng {
namespace {

std::u16string WholeTextNfc(std::u16string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
  std::u16string out(3 * text.size() + 16, u'\0');
  const int32_t n = unorm2_normalize(nfc, text.data(), static_cast<int32_t>(text.size()),
                                     out.data(), static_cast<int32_t>(out.size()), &status);
  EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

struct TRow {
  const char* name;
  std::u16string text;
  std::u16string composed;
};

TEST(ComposeText, Rows) {
  const TRow rows[] = {
      {"Empty", u"", u""},
      {"Inert", u"Привет, world", u"Привет, world"},
      {"CyrillicShortI", u"И\u0306 и\u0306", u"Й й"},
      {"StressMarkStays", u"мо\u0301ре", u"мо\u0301ре"},
      {"YoComposes", u"е\u0308ж", u"ёж"},
      {"LatinAcute", u"e\u0301", u"\u00E9"},
      // The marks are put in order of their classes (220 before 230), then
      // the dot below composes first.
      {"CanonicalReordering", u"a\u0301\u0323", u"\u1EA1\u0301"},
      {"HangulJamo", u"\u1100\u1161\u11A8", u"\uAC01"},
      {"HangulSyllableAndTrailingJamo", u"\uAC00\u11A8", u"\uAC01"},
      // Singletons decompose to another character and stay so.
      {"KelvinAndAngstrom", u"\u212A\u212B", u"K\u00C5"},
      {"GreekQuestionMark", u"\u037E", u";"},
      {"MarkAtTheStart", u"\u0301a", u"\u0301a"},
      {"MarkAfterLineBreak", u"\r\u0301\n", u"\r\u0301\n"},
      // Excluded from composition: the half note stays decomposed.
      {"SupplementaryExclusion", u"\U0001D15E\U0001D165", u"\U0001D157\U0001D165\U0001D165"},
      {"UnpairedSurrogates", std::u16string{0xDC00, u'e', 0x0301, 0xD800}, u"\xDC00\u00E9\xD800"},
  };
  for (const TRow& row : rows) {
    EXPECT_EQ(ComposeText(row.text), row.composed) << row.name;
    EXPECT_EQ(ComposeText(row.text), WholeTextNfc(row.text)) << row.name;
  }
}

// Random text dense in the boundary between NFC-inert characters and those
// that are not: bases that compose, marks of several classes (in and out of
// order), jamo, singletons, a supplementary mark, unpaired surrogates.
// Stretches meet at every distance, and long runs without an inert character
// pass the stretch limit.
TEST(ComposeText, AgreesWithWholeTextNfcOnRandomStretches) {
  const std::u16string kinds[] = {
      u"a",
      u"e",
      u"И",
      u"е",
      u"\r\n",
      u" ",
      u"\u00E9",
      u"\u0391",
      u"\u03B1",
      u"\u1F00",
      u"\u0301",
      u"\u0306",
      u"\u0308",
      u"\u0323",
      u"\u0345",
      u"\u0315",
      u"\u05B0",
      u"\u1100",
      u"\u1161",
      u"\u11A8",
      u"\uAC00",
      u"\u212B",
      u"\u0344",
      u"\u0F73",
      u"\u09BE",
      u"\u09C7",
      u"\U0001D165",
      u"\U00011131",
      std::u16string(1, 0xD800),
      std::u16string(1, 0xDC00),
  };
  std::mt19937 gen(21);
  for (int round = 0; round < 3000; ++round) {
    // Mostly short texts; every tenth long, with few inert characters.
    const std::size_t size = round % 10 == 0 ? 3000 + gen() % 12000 : gen() % 40;
    const bool sparse = round % 20 == 0;
    std::u16string text;
    while (text.size() < size) {
      const std::u16string& kind = kinds[gen() % std::size(kinds)];
      if (sparse && kind.size() == 1 && IsNfcInert(kind[0]) && gen() % 64 != 0) continue;
      text += kind;
    }
    ASSERT_EQ(ComposeText(text), WholeTextNfc(text)) << "round " << round << ", size " << size;
  }
}

TEST(IsCompositionCut, HoldsForInertCharactersAndNotForMarksOrJamo) {
  for (const char32_t c : {U'a', U'\r', U'Ж', U'\u2029', U'\uAC00', U'\u0391', U'\u1100'}) {
    EXPECT_TRUE(IsCompositionCut(c)) << std::hex << unsigned{c};
  }
  for (const char32_t c : {U'\u0301', U'\u1161', U'\u11A8', U'\u09BE', U'\U0001D165'}) {
    EXPECT_FALSE(IsCompositionCut(c)) << std::hex << unsigned{c};
  }
}

// A stretch longer than the limit is cut at a character that composes with
// nothing before it; one without any such character, at the hard limit.
TEST(StretchEnd, CutsLongStretchesWhereNothingComposesAcross) {
  std::u16string greek;
  while (greek.size() < 3 * kStretchLimit) greek += u"\u03B1\u0301";
  const std::size_t end = StretchEnd(greek, 0, 0);
  EXPECT_GT(end, kStretchLimit - 2);
  EXPECT_LE(end, kStretchLimit + 2);
  EXPECT_EQ(greek[end], u'\u03B1');

  const std::u16string marks(kStretchHardLimit + 10, u'\u0301');
  EXPECT_EQ(StretchEnd(marks, 0, 0), kStretchHardLimit);
  // Never inside a surrogate pair.
  std::u16string pairs = u"a";  // each pair starts at an odd index
  while (pairs.size() < kStretchHardLimit + 10) pairs += u"\U0001D165";
  EXPECT_EQ(StretchEnd(pairs, 0, 1), kStretchHardLimit - 1);
}

}  // namespace
}  // namespace ruseng
