/*
 * Checks the conversion from UTF-16 to Windows-1251 text and back against expected values written
 * out by hand, so a mistake shared by every vector path would still show here. A table of rows
 * drives one parameterized test, which compares both the bytes and the number of replaced
 * characters. The byte mapping underneath is then tested exhaustively in both directions, and a
 * last check covers the way back to UTF-16. The tests share no state and can run in any order.
 */
#include "ruseng/text_bridge.h"

#include <gtest/gtest.h>

#include <string>

namespace ruseng {
namespace {

struct TConversionCase {
  // Becomes the suffix of the test's name, so GoogleTest needs it unique among the rows and made
  // of letters, digits or underscores.
  const char* name;
  std::u16string unicode;
  std::string text;
  // Counted in characters after composition, not in UTF-16 units: a surrogate pair adds 1, e with
  // a combining acute adds 1, and U+FFFD in the input counts too.
  std::uint64_t replaced;
};

// 100000 plain letters, then e with a combining acute.
std::u16string LongTextWithMarkAtTheEnd() { return std::u16string(100000, u'a') + u"e\u0301"; }

class TextFromUnicodeCases : public testing::TestWithParam<TConversionCase> {};

TEST_P(TextFromUnicodeCases, GivesTheTextAndTheReplacements) {
  const TConversionCase& c = GetParam();
  const TTextConversion got = TextFromUnicode(c.unicode);
  EXPECT_EQ(got.text, c.text);
  EXPECT_EQ(got.replaced, c.replaced);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TextFromUnicodeCases,
    testing::Values(TConversionCase{"Empty", u"", "", 0},
                    TConversionCase{"Ascii", u"ab 1+2", "ab 1+2", 0},
                    TConversionCase{"Cyrillic", u"Привет", "\xCF\xF0\xE8\xE2\xE5\xF2", 0},
                    TConversionCase{"YoAndNbsp", u"Ёё\u00A0", "\xA8\xB8\xA0", 0},
                    TConversionCase{"UpperHalf", u"Ђ€№ї–", "\x80\x88\xB9\xBF\x96", 0},
                    TConversionCase{"LineBreaks", u"a\nb\rc\r\nd\u2028e\u2029f",
                                    "a\r\nb\r\nc\r\nd\r\ne\r\nf", 0},
                    TConversionCase{"TrailingBreakKept", u"a\n", "a\r\n", 0},
                    TConversionCase{"CrCrLfIsTwoBreaks", u"\r\r\n", "\r\n\r\n", 0},
                    // И + combining breve composes to Й, which Windows-1251 has.
                    TConversionCase{"ComposedCyrillic", u"\u0418\u0306", "\xC9", 0},
                    // e + combining acute composes to é, which it has not: one "?", not two.
                    TConversionCase{"ComposedLatinNoForm", u"e\u0301", "?", 1},
                    TConversionCase{"NoFormIsOneQuestionMark", u"日本", "??", 2},
                    TConversionCase{"SurrogatePairIsOneCharacter", u"a\U0001F600b", "a?b", 1},
                    // A low surrogate before a high one pairs with nothing.
                    TConversionCase{"UnpairedSurrogates", std::u16string{0xDC00, 0xD800, u'a'},
                                    "??a", 2},
                    TConversionCase{"NulKept", std::u16string(1, u'\0'), std::string(1, '\0'), 0},
                    TConversionCase{"ReplacementCharacter", u"\uFFFD", "?", 1},
                    // NFC changes these though they look plain; each must still be composed.
                    TConversionCase{"KelvinSignIsK", u"\u212A", "K", 0},
                    TConversionCase{"GreekQuestionMarkIsSemicolon", u"\u037E", ";", 0},
                    TConversionCase{"HangulJamoCompose", u"\u1100\u1161", "?", 1},
                    TConversionCase{"MarkAfterPlainText", u"ё — «я» №\u0418\u0306",
                                    "\xB8 \x97 \xAB\xFF\xBB \xB9\xC9", 0},
                    TConversionCase{"MarkAtTheEndOfALongText", LongTextWithMarkAtTheEnd(),
                                    std::string(100000, 'a') + "?", 1}),
    [](const testing::TestParamInfo<TConversionCase>& row) { return row.param.name; });

TEST(Windows1251, EveryByteRoundTripsButTheUndefinedOne) {
  // An int counter, since a std::uint8_t would wrap from 255 to 0 and never end the loop.
  for (int b = 0; b < 256; ++b) {
    const char32_t c = CodePointFromWindows1251(static_cast<std::uint8_t>(b));
    // This byte decodes to U+FFFD, which must not encode back to it; otherwise a U+FFFD in the
    // input would yield byte 0x98 instead of "?".
    if (b == 0x98) {
      EXPECT_EQ(c, 0xFFFDu);
      EXPECT_FALSE(Windows1251FromCodePoint(c).has_value());
      continue;
    }
    ASSERT_EQ(Windows1251FromCodePoint(c), std::optional<std::uint8_t>(b)) << "byte " << b;
  }
  // And no other code point has a form: the 255 above are all.
  int with_form = 0;
  // Each of the 255 code points above encodes to its own byte, so they are distinct, and a total
  // of 255 leaves room for no other. The range takes in the surrogates as well.
  for (char32_t c = 0; c < 0x110000; ++c) with_form += Windows1251FromCodePoint(c).has_value();
  EXPECT_EQ(with_form, 255);
}

// CR LF stays two units on the way back rather than becoming a lone LF.
TEST(UnicodeFromText, ReportLinesKeepTheirBreaks) {
  EXPECT_EQ(UnicodeFromText("\xC0\xE1\r\nz"), u"Аб\r\nz");
}

}  // namespace
}  // namespace ruseng
