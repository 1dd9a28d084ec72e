/*
 * Feeds text to the streaming counters in pieces of different sizes and requires the result to be
 * independent of where the cuts fall. Whole-text conversion through the bridge, followed by
 * CountTextScalar, is the reference for the Unicode and Windows-1251 streams, while the mixed-word
 * scanner is held to a table of positions. The NFC test checks the property that makes cutting
 * before a character harmless. Streams and scanners are given their bytes with Add, then Finish,
 * and only then are the tallies read. The last tests cover JSON escaping and UTF-8 output.
 */
#include <gtest/gtest.h>

#include <QChar>
#include <QList>
#include <QString>
#include <set>
#include <string>
#include <vector>

#include "mixed_words.h"
#include "output.h"
#include "ruseng/text_bridge.h"
#include "text_stream.h"

namespace ruseng::cli {
namespace {

// Cutting before an NFC-inert character must not change NFC: such a character has
// combining class 0, is its own NFC form, and is never the second or later
// part of a canonical decomposition (so it never composes backward).
TEST(NfcInert, NeverInteractsWithWhatPrecedesIt) {
  std::set<char32_t> later_parts;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    // Surrogates are not characters by themselves and have no decomposition to collect.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const QString decomposed = QString::fromUcs4(&c, 1).normalized(QString::NormalizationForm_D);
    const QList<uint> parts = decomposed.toUcs4();
    // Starts at 1 because the first part of a decomposition does not compose backward by that
    // role: U+00E9 gives 0065 0301, and only 0301 goes in.
    for (qsizetype i = 1; i < parts.size(); ++i) later_parts.insert(parts[i]);
  }
  // Guards against an empty or partial set, which would let the check below pass for nothing. 0301
  // comes from accented letters, 11A8 from Hangul syllables such as U+AC01 (1100 1161 11A8).
  ASSERT_TRUE(later_parts.contains(0x0301) && later_parts.contains(0x11A8));
  // Stops at FFFF because IsNfcInert takes a single UTF-16 unit.
  for (char32_t c = 0; c <= 0xFFFF; ++c) {
    if (!IsNfcInert(static_cast<char16_t>(c))) continue;
    const QString one = QString::fromUcs4(&c, 1);
    EXPECT_EQ(QChar::combiningClass(c), 0) << std::hex << static_cast<std::uint32_t>(c);
    EXPECT_EQ(one.normalized(QString::NormalizationForm_C), one)
        << std::hex << static_cast<std::uint32_t>(c);
    EXPECT_FALSE(later_parts.contains(c)) << std::hex << static_cast<std::uint32_t>(c);
  }
}

struct TTallied {
  TCounts counts;
  std::uint64_t replaced = 0;
  std::vector<std::string> words;
};

// The piece size must be above zero, or the loop would never advance. Cuts fall between bytes, so
// a piece may end inside a UTF-8 sequence.
TTallied StreamUtf8(std::string_view bytes, std::size_t piece) {
  TTallied out;
  TTally tally;
  tally.mixed.emplace([&](const TMixedWord& w) {
    out.words.push_back(std::to_string(w.line) + ":" + std::to_string(w.column));
  });
  TUnicodeStream stream(std::make_unique<TUtf8Decoder>(), tally);
  for (std::size_t i = 0; i < bytes.size(); i += piece) stream.Add(bytes.substr(i, piece));
  stream.Finish();
  out.counts = tally.census.Counts();
  out.replaced = tally.replaced;
  return out;
}

TEST(UnicodeStream, PiecesCountAsTheWholeText) {
  const std::vector<std::string> texts = {
      "ab\r\nвг",
      "line\rCR\r\rCR CR\r\n\nLF",
      "end in CR\r",
      "\r\n\r\n",
      "e\xCC\x81 И\xCC\x86 а\xCC\x88\xCC\x81",  // é, Й, ӓ́: composed across a cut
      "\xE2\x80\xA8sep\xE2\x80\xA9",            // U+2028, U+2029
      "emoji \xF0\x9F\x98\x80\xF0\x9F\x98\x80 и 中文 한국어 ᄀ\xE1\x85\xA1",
      std::string("nul\0byte", 8),
      "Пpивет мир Hellо",
  };
  for (const std::string& text : texts) {
    const TTextConversion whole =
        TextFromUnicode(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    // One more than the size puts all the bytes in a single Add. The bridge reports no mixed
    // words, so this run is also the reference for those.
    const TTallied streamed = StreamUtf8(text, text.size() + 1);
    EXPECT_EQ(streamed.counts, CountTextScalar(whole.text)) << text;
    EXPECT_EQ(streamed.replaced, whole.replaced) << text;
    for (std::size_t piece = 1; piece < text.size(); ++piece) {
      const TTallied cut = StreamUtf8(text, piece);
      EXPECT_EQ(cut.counts, streamed.counts) << text << ", pieces of " << piece;
      EXPECT_EQ(cut.replaced, streamed.replaced) << text << ", pieces of " << piece;
      EXPECT_EQ(cut.words, streamed.words) << text << ", pieces of " << piece;
    }
  }
}

TEST(UnicodeStream, DropsALeadingByteOrderMarkOnly) {
  // The literal is split because a hex escape would otherwise take the "a" as another digit.
  // Pieces of one byte spread the mark over three Adds.
  EXPECT_EQ(StreamUtf8("\xEF\xBB\xBF"
                       "a",
                       1)
                .counts.Length(),
            1u);
  EXPECT_EQ(StreamUtf8("a\xEF\xBB\xBF", 1).replaced, 1u);
}

// The Windows-1251 stream skips decoding and NFC; the bridge must agree on
// every pair of bytes (pairs catch CR LF and anything that would compose).
TEST(Windows1251Stream, AgreesWithTheBridgeOnEveryPairOfBytes) {
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      const std::string bytes = {static_cast<char>(a), static_cast<char>(b)};
      TTally tally;
      TWindows1251Stream stream(tally);
      // Two Adds put the cut between the bytes, so a CR must be remembered until the LF arrives.
      stream.Add(bytes.substr(0, 1));
      stream.Add(bytes.substr(1));
      stream.Finish();
      const TTextConversion bridge = TextFromUnicode(UnicodeFromText(bytes));
      ASSERT_EQ(tally.census.Counts(), CountTextScalar(bridge.text)) << a << " " << b;
      ASSERT_EQ(tally.replaced, bridge.replaced) << a << " " << b;
    }
  }
}

struct TMixedCase {
  const char* name;
  std::string text;  // Windows-1251
  std::vector<std::string> found;
};

TEST(MixedWordScanner, FindsWordsWithBothAlphabets) {
  const std::vector<TMixedCase> cases = {
      {"none", "Hello \xCC\xE8\xF0", {}},
      {"latin p in a cyrillic word", "\xCFp\xE8\xE2\xE5\xF2", {"1:1:\xCFp\xE8\xE2\xE5\xF2"}},
      {"lines by CR LF, CR and LF", "a\r\nb\rc\nx\xE0", {"4:1:x\xE0"}},
      {"column after other signs", "12, ab\xE2", {"1:5:ab\xE2"}},
      {"digits end a word", "ab1\xE2\xE3", {}},
      // Ё (A8) and the other Cyrillic letters of 80-BF are letters here.
      {"yo", "\xA8lka \x80z", {"1:1:\xA8lka", "1:6:\x80z"}},
      {"at the very end", "x \xE0y", {"1:3:\xE0y"}},
  };
  for (const TMixedCase& c : cases) {
    for (std::size_t piece = 1; piece <= c.text.size(); ++piece) {
      std::vector<std::string> found;
      TMixedWordScanner scanner([&](const TMixedWord& w) {
        found.push_back(std::to_string(w.line) + ":" + std::to_string(w.column) + ":" + w.word);
      });
      for (std::size_t i = 0; i < c.text.size(); i += piece) scanner.Add(c.text.substr(i, piece));
      scanner.Finish();
      EXPECT_EQ(found, c.found) << c.name << ", pieces of " << piece;
      EXPECT_EQ(scanner.Count(), c.found.size()) << c.name;
    }
  }
}

TEST(MixedWordScanner, CutsALongWordAndSaysSo) {
  std::vector<TMixedWord> found;
  TMixedWordScanner scanner([&](const TMixedWord& w) { found.push_back(w); });
  // The Cyrillic letter comes first, so the word is already mixed at its second letter, long
  // before the cut.
  scanner.Add("\xE0" + std::string(5000, 'z'));
  scanner.Finish();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].word.size(), TMixedWordScanner::kMaxWordLength);
  EXPECT_TRUE(found[0].truncated);
  // The line ends with an ellipsis in UTF-8 after the letters that were kept.
  EXPECT_TRUE(MixedWordLine("f", found[0], false).ends_with("zz\xE2\x80\xA6\n"));
}

TEST(Output, EscapesJsonStrings) {
  EXPECT_EQ(JsonString("a\"b\\c"), R"("a\"b\\c")");
  EXPECT_EQ(JsonString("\n\t\x01\x1F"), R"("\n\t\u0001\u001f")");
  EXPECT_EQ(JsonString("\xD0\xB2\xF0\x9F\x98\x80"), "\"\xD0\xB2\xF0\x9F\x98\x80\"");
  // FF can't occur in UTF-8, so it becomes the escaped replacement character and the text after it
  // is kept.
  EXPECT_EQ(JsonString("a\xFF"
                       "b"),
            R"("a\ufffdb")");
}

TEST(Output, WritesTheReportInUtf8) {
  // CR LF becomes LF while a lone CR stays; C0 and A8 each become two bytes.
  EXPECT_EQ(Utf8FromText("\xC0\r\nb\r\xA8"), "\xD0\x90\nb\r\xD0\x81");
}

}  // namespace
}  // namespace ruseng::cli
