#include "ruseng/mixed_words.h"

#include <gtest/gtest.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>

#include <string>
#include <vector>

#include "ruseng/encoding.h"

namespace ruseng {
namespace {

// "LINE:COLUMN:OFFSET: WORD (KIND, SUGGESTION)" of each finding.
std::vector<std::string> Found(const std::string& text, const TEncoding& encoding,
                               const std::shared_ptr<const TMixedWordRules>& rules,
                               std::size_t piece) {
  std::vector<std::string> found;
  TMixedWordFinder finder(encoding, rules, [&](const TMixedWord& w) {
    std::string line = std::to_string(w.line) + ":" + std::to_string(w.column) + ":" +
                       (w.offset ? std::to_string(*w.offset) : "-") + ": " + w.word + " (" +
                       std::string(NameOf(w.kind));
    if (w.suggestion) line += ", " + *w.suggestion;
    found.push_back(line + ")");
  });
  for (std::size_t i = 0; i < text.size(); i += piece) finder.Add(text.substr(i, piece));
  finder.Finish();
  return found;
}

struct TRow {
  const char* name;
  std::string text;
  std::vector<std::string> found;
  std::vector<std::string> protect = {};
  std::vector<std::string> allow = {};
  TEncoding encoding = Utf8Encoding();
};

const TRow kRows[] = {
    {"none", "Hello мир, 42 года", {}},
    {"latin p in a cyrillic word", "Пpивет мир", {"1:1:0: Пpивет (mixed, Привет)"}},
    {"cyrillic o in a latin word", "мир Hellо", {"1:5:7: Hellо (mixed, Hello)"}},
    {"a digit and _ stay in the word", "а1pple, а_pple",
     {"1:1:0: а1pple (mixed, a1pple)", "1:9:9: а_pple (mixed, a_pple)"}},
    {"the apostrophe stays in the word", "dоn’t d'Аrtagnan",
     {"1:1:0: dоn’t (mixed, don’t)", "1:7:9: d'Аrtagnan (mixed, d'Artagnan)"}},
    {"lines by CR LF, CR and LF", "a\r\nb\rc\nxа", {"4:1:7: xа (mixed, ха)"}},
    // Columns count code points: e and its accent are two.
    {"columns in code points", "e\xCC\x81x Пy", {"1:5:5: Пy (mixed, Пу)"}},
    // Ё looks like no letter of A-Z: no suggestion. On a tie, Cyrillic.
    {"yo and the other cyrillic letters", "Ёlka їx", {"1:1:0: Ёlka (mixed)", "1:6:6: їx (mixed, їх)"}},
    {"a byte order mark is no character", "\xEF\xBB\xBFxа", {"1:1:3: xа (mixed, ха)"}},
    {"windows-1251", "\xCFp\xE8\xE2\xE5\xF2 \xA8lka\r\nHell\xEE",
     {"1:1:0: Пpивет (mixed, Привет)", "1:8:7: Ёlka (mixed)", "2:1:13: Hellо (mixed, Hello)"},
     {}, {}, Windows1251Encoding()},
    {"koi8-r, one byte a character", "\xF0p\xC9\xD7\xC5\xD4",
     {"1:1:0: Пpивет (mixed, Привет)"}, {}, {}, *EncodingNamed("koi8-r")},
    {"utf-16: no offsets", std::string("\xFF\xFE\x1F\x04p\x00", 6), {"1:1:-: Пp (mixed, Пр)"},
     {}, {}, *EncodingNamed("utf-16")},
    // Scripts that meet only at a digit, _ or a sign make a word joined on
    // purpose, unless the minority's letters all look like the majority's.
    {"joined on purpose", "manpath_элемент тип_gopher ревизия.dsc", {}},
    {"the other way round", "нac", {"1:1:0: нac (mixed, нас)"}},
    {"a latin abbreviation with a russian ending", "UIDы SYNов КDE Cи",
     {"1:12:14: КDE (mixed, KDE)", "1:16:19: Cи (mixed, Си)"}},
    {"whole-script needs a protected word", "сосоа", {}},
    {"whole-script against a protected word", "сосоа СОСОА cocoa Cосоа сор",
     {"1:1:0: сосоа (whole-script, cocoa)", "1:7:11: СОСОА (whole-script, cocoa)",
      "1:19:28: Cосоа (mixed, Сосоа)"},
     {"cocoa"}},
    {"a latin word like a protected cyrillic one", "cop COP",
     {"1:1:0: cop (whole-script, сор)", "1:5:4: COP (whole-script, сор)"}, {"сор"}},
    {"ordinary words that look latin", "сор рос а с о у", {}, {"cocoa", "paypal"}},
    {"allowed words", "Пpивет, Hellо", {"1:9:13: Hellо (mixed, Hello)"}, {}, {"Пpивет"}},
    // Unicode's rules make @ a boundary, ICU's keep it inside a word.
    {"@ inside a word", "шрифтом@T{", {"1:1:0: шрифтом@T (mixed, шрифтом@Т)"}},
};

TEST(MixedWordFinder, FindsBothKindsWhereverTheInputIsCut) {
  for (const TRow& row : kRows) {
    const auto rules = TMixedWordRules::Make(row.protect, row.allow);
    for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7},
                                    row.text.size()}) {
      EXPECT_EQ(Found(row.text, row.encoding, rules, piece), row.found)
          << row.name << ", pieces of " << piece;
    }
  }
}

// The quick pass takes 64 bytes at a time: each row between lines of
// Russian or English text, put at every place in a block, finds the same, a
// line and the padding's bytes later.
TEST(MixedWordFinder, QuickPassHidesNothing) {
  for (const TRow& row : kRows) {
    if (row.encoding.kind != TEncodingKind::Utf8 || row.text.starts_with("\xEF\xBB\xBF")) continue;
    const auto rules = TMixedWordRules::Make(row.protect, row.allow);
    for (std::size_t pad = 0; pad < 128; ++pad) {
      // Russian text, then English: a block of ASCII alone takes another way.
      std::string padding;
      for (int k = 0; k < 20; ++k) padding += pad < 64 ? "слово " : "word ";
      padding += std::string(pad % 64, ' ') + "\n";
      std::vector<std::string> expected;
      for (const std::string& line : row.found) {
        // Shift the line by one and the offset by the padding.
        const std::size_t colon1 = line.find(':'), colon2 = line.find(':', colon1 + 1),
                          colon3 = line.find(':', colon2 + 1);
        expected.push_back(std::to_string(std::stoull(line.substr(0, colon1)) + 1) +
                           line.substr(colon1, colon2 + 1 - colon1) +
                           std::to_string(std::stoull(line.substr(colon2 + 1)) + padding.size()) +
                           line.substr(colon3));
      }
      for (const std::size_t piece : {std::size_t{65}, std::size_t{1} << 16}) {
        EXPECT_EQ(Found(padding + row.text + "\n" + padding, row.encoding, rules, piece), expected)
            << row.name << ", padding " << pad;
      }
    }
  }
}

TEST(MixedWordFinder, CutsALongWordAndSaysSo) {
  std::vector<TMixedWord> found;
  TMixedWordFinder finder(Utf8Encoding(), TMixedWordRules::Make({}, {}),
                          [&](const TMixedWord& w) { found.push_back(w); });
  finder.Add("\xD0\xB0" + std::string(5000, 'z') + " ok");
  finder.Finish();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].word, "\xD0\xB0" + std::string(TMixedWord::kMaxWordLength - 1, 'z'));
  EXPECT_TRUE(found[0].truncated);
  EXPECT_EQ(found[0].suggestion, "a" + std::string(TMixedWord::kMaxWordLength - 1, 'z'));
  EXPECT_EQ(finder.Counts().mixed, 1u);
}

// The quick pass cuts the text into stretches at spaces and control
// characters alone: they must be word boundaries on both sides.
TEST(MixedWordFinder, SpacesAndControlCharactersAreWordBoundaries) {
  for (UChar32 c = 0; c <= 0x20; ++c) {
    const auto wb = u_getIntPropertyValue(c, UCHAR_WORD_BREAK);
    EXPECT_TRUE(wb == U_WB_OTHER || wb == U_WB_CR || wb == U_WB_LF || wb == U_WB_NEWLINE ||
                wb == U_WB_WSEGSPACE)
        << c;
  }
}

// The finder takes every character of Word_Break Other for a boundary on
// both sides but @ and the scripts that ICU reads by dictionary: true of
// ICU's word rules between letters and digits of both scripts.
TEST(MixedWordFinder, OtherCharactersAreWordBoundariesButAtAndDictionaryScripts) {
  UErrorCode error = U_ZERO_ERROR;
  UBreakIterator* words = ubrk_open(UBRK_WORD, "", nullptr, 0, &error);
  ASSERT_TRUE(U_SUCCESS(error));
  for (UChar32 c = 0; c < 0x10000; ++c) {
    if ((c >= 0xD800 && c < 0xE000) || c == u'@' ||
        u_getIntPropertyValue(c, UCHAR_LINE_BREAK) == U_LB_COMPLEX_CONTEXT ||
        u_getIntPropertyValue(c, UCHAR_WORD_BREAK) != U_WB_OTHER) {
      continue;
    }
    for (const UChar beside : {u'a', u'\u0448', u'1'}) {
      const UChar text[] = {beside, static_cast<UChar>(c), beside};
      ubrk_setText(words, text, 3, &error);
      EXPECT_TRUE(ubrk_isBoundary(words, 1) && ubrk_isBoundary(words, 2)) << std::hex << c;
    }
  }
  ubrk_close(words);
}

TEST(MixedWordFinder, ReadsWordLists) {
  EXPECT_EQ(WordsOfList("cocoa\r\n\npaypal\nlast"),
            (std::vector<std::string>{"cocoa", "paypal", "last"}));
  EXPECT_EQ(WordsOfList(""), std::vector<std::string>{});
}

}  // namespace
}  // namespace ruseng
