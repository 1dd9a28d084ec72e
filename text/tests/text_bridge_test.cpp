#include "ruseng/text_bridge.h"

#include <gtest/gtest.h>

#include <string>

namespace ruseng {
namespace {

struct TConversionCase {
  const char* name;
  QString unicode;
  std::string text;
  std::uint64_t replaced;
};

// 100000 plain letters, then e with a combining acute.
QString LongTextWithMarkAtTheEnd() { return u"a"_qs.repeated(100000) + u"e\u0301"_qs; }

class TextFromUnicodeCases : public testing::TestWithParam<TConversionCase> {};

TEST_P(TextFromUnicodeCases, GivesTheTextAndTheReplacements) {
  const TConversionCase& c = GetParam();
  const TTextConversion got = TextFromUnicode(c.unicode);
  EXPECT_EQ(got.text, c.text);
  EXPECT_EQ(got.replaced, c.replaced);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TextFromUnicodeCases,
    testing::Values(TConversionCase{"Empty", u""_qs, "", 0},
                    TConversionCase{"Ascii", u"ab 1+2"_qs, "ab 1+2", 0},
                    TConversionCase{"Cyrillic", u"Привет"_qs, "\xCF\xF0\xE8\xE2\xE5\xF2", 0},
                    TConversionCase{"YoAndNbsp", u"Ёё\u00A0"_qs, "\xA8\xB8\xA0", 0},
                    TConversionCase{"UpperHalf", u"Ђ€№ї–"_qs, "\x80\x88\xB9\xBF\x96", 0},
                    TConversionCase{"LineBreaks", u"a\nb\rc\r\nd\u2028e\u2029f"_qs,
                                    "a\r\nb\r\nc\r\nd\r\ne\r\nf", 0},
                    TConversionCase{"TrailingBreakKept", u"a\n"_qs, "a\r\n", 0},
                    TConversionCase{"CrCrLfIsTwoBreaks", u"\r\r\n"_qs, "\r\n\r\n", 0},
                    // И + combining breve composes to Й, which Windows-1251 has.
                    TConversionCase{"ComposedCyrillic", u"\u0418\u0306"_qs, "\xC9", 0},
                    // e + combining acute composes to é, which it has not: one "?", not two.
                    TConversionCase{"ComposedLatinNoForm", u"e\u0301"_qs, "?", 1},
                    TConversionCase{"NoFormIsOneQuestionMark", u"日本"_qs, "??", 2},
                    TConversionCase{"SurrogatePairIsOneCharacter", u"a\U0001F600b"_qs, "a?b", 1},
                    // A low surrogate before a high one pairs with nothing.
                    TConversionCase{"UnpairedSurrogates",
                                    QString(QChar(0xDC00)) + QChar(0xD800) + u'a', "??a", 2},
                    TConversionCase{"NulKept", QString(QChar(0)), std::string(1, '\0'), 0},
                    TConversionCase{"ReplacementCharacter", u"\uFFFD"_qs, "?", 1},
                    // NFC changes these though they look plain; each must still be composed.
                    TConversionCase{"KelvinSignIsK", u"\u212A"_qs, "K", 0},
                    TConversionCase{"GreekQuestionMarkIsSemicolon", u"\u037E"_qs, ";", 0},
                    TConversionCase{"HangulJamoCompose", u"\u1100\u1161"_qs, "?", 1},
                    TConversionCase{"MarkAfterPlainText", u"ё — «я» №\u0418\u0306"_qs,
                                    "\xB8 \x97 \xAB\xFF\xBB \xB9\xC9", 0},
                    TConversionCase{"MarkAtTheEndOfALongText", LongTextWithMarkAtTheEnd(),
                                    std::string(100000, 'a') + "?", 1}),
    [](const testing::TestParamInfo<TConversionCase>& row) { return row.param.name; });

TEST(Windows1251, EveryByteRoundTripsButTheUndefinedOne) {
  for (int b = 0; b < 256; ++b) {
    const char32_t c = CodePointFromWindows1251(static_cast<std::uint8_t>(b));
    if (b == 0x98) {
      EXPECT_EQ(c, 0xFFFDu);
      EXPECT_FALSE(Windows1251FromCodePoint(c).has_value());
      continue;
    }
    ASSERT_EQ(Windows1251FromCodePoint(c), std::optional<std::uint8_t>(b)) << "byte " << b;
  }
  // And no other code point has a form: the 255 above are all.
  int with_form = 0;
  for (char32_t c = 0; c < 0x110000; ++c) with_form += Windows1251FromCodePoint(c).has_value();
  EXPECT_EQ(with_form, 255);
}

TEST(UnicodeFromText, ReportLinesKeepTheirBreaks) {
  EXPECT_EQ(UnicodeFromText("\xC0\xE1\r\nz"), u"Аб\r\nz"_qs);
  EXPECT_EQ(DisplayTextFromText("\xC0\xE1\r\nz\r\n"), u"Аб\nz\n"_qs);
}

}  // namespace
}  // namespace ruseng
