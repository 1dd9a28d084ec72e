// The decoders and censuses of input bytes: UTF-8, Windows-1251, iconv, the
// encoding names and byte order marks, the NFC-inert set they cut at, and
// the Text they hand out when asked.
#include <gtest/gtest.h>

#include <unicode/uchar.h>
#include <unicode/unorm2.h>

#include <set>
#include <string>
#include <vector>

#include "ruseng/composition.h"
#include "ruseng/encoding.h"
#include "ruseng/iconv_decoder.h"
#include "ruseng/input_census.h"
#include "ruseng/text_bridge.h"
#include "ruseng/utf8.h"
#include "ruseng/utf8_census.h"
#include "ruseng/windows1251_census.h"
#include "test_random.h"

namespace ruseng {
namespace {

// Cutting before an NFC-inert character must not change NFC: such a
// character has combining class 0, is its own NFC form, and is never the
// second or later part of a canonical decomposition (so it never composes
// backward); ICU holds a boundary before it. The UTF-8 cut table is derived
// from this set.
TEST(NfcInert, NeverInteractsWithWhatPrecedesIt) {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* nfd = unorm2_getNFDInstance(&status);
  const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
  ASSERT_TRUE(U_SUCCESS(status));
  std::set<char32_t> later_parts;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    UChar parts[32];
    const int32_t n = unorm2_getDecomposition(nfd, static_cast<UChar32>(c), parts, 32, &status);
    ASSERT_TRUE(U_SUCCESS(status));
    for (int32_t i = 0; i < n;) {
      UChar32 part;
      const bool later = i > 0;
      U16_NEXT(parts, i, n, part);
      if (later) later_parts.insert(static_cast<char32_t>(part));
    }
  }
  ASSERT_TRUE(later_parts.contains(0x0301) && later_parts.contains(0x11A8));
  for (char32_t c = 0; c <= 0xFFFF; ++c) {
    if (!IsNfcInert(c)) continue;
    const UChar one = static_cast<UChar>(c);
    EXPECT_EQ(u_getCombiningClass(static_cast<UChar32>(c)), 0) << std::hex << unsigned{c};
    EXPECT_TRUE(unorm2_isNormalized(nfc, &one, 1, &status)) << std::hex << unsigned{c};
    EXPECT_FALSE(later_parts.contains(c)) << std::hex << unsigned{c};
    EXPECT_TRUE(unorm2_hasBoundaryBefore(nfc, static_cast<UChar32>(c))) << std::hex << unsigned{c};
  }
}

struct TDecoded {
  TText text;
  std::vector<std::uint64_t> offsets;
};

TDecoded CountUtf8(std::string_view bytes, std::size_t piece) {
  TDecoded out;
  TUtf8Census census(TUtf8Census::TSettings{.text = &out.text});
  for (std::size_t i = 0; i < bytes.size(); i += piece) census.Add(bytes.substr(i, piece));
  census.Finish();
  out.offsets = census.IllFormedLog().FirstOffsets();
  return out;
}

TEST(Utf8Decoding, ReplacesEachMaximalSubpart) {
  struct TRow {
    const char* name;
    std::string bytes;
    TText text;  // each ill-formed subpart is one "?"
    std::vector<std::uint64_t> offsets;
  };
  const TRow rows[] = {
      {"ascii", "ab", "ab", {}},
      {"two-byte", "\xD0\xB2", "\xE2", {}},
      {"astral, no Windows-1251 form", "\xF0\x9F\x98\x80", "?", {}},
      {"lone continuation", "a\x80" "b", "a?b", {1}},
      {"overlong C0 AF", "\xC0\xAF", "??", {0, 1}},
      {"overlong E0 80 80", "\xE0\x80\x80", "???", {0, 1, 2}},
      {"truncated three-byte", "\xE2\x82" "a", "?a", {0}},
      {"encoded surrogate", "\xED\xA0\x80", "???", {0, 1, 2}},
      {"above U+10FFFF", "\xF4\x90\x80\x80", "????", {0, 1, 2, 3}},
      {"truncated four-byte", "\xF0\x9F\x98" "a", "?a", {0}},
      {"F5 and FF", "\xF5\xFF", "??", {0, 1}},
      {"cut at the end", "a\xF0\x9F", "a?", {1}},
      {"lead after lead", "\xE2\xD0\xB2", "?\xE2", {0}},
  };
  for (const TRow& row : rows) {
    // Every piece size gives the same as the whole.
    for (std::size_t piece = 1; piece <= row.bytes.size(); ++piece) {
      const TDecoded got = CountUtf8(row.bytes, piece);
      EXPECT_EQ(got.text, row.text) << row.name << ", pieces of " << piece;
      EXPECT_EQ(got.offsets, row.offsets) << row.name << ", pieces of " << piece;
    }
  }
}

TEST(Utf8Decoding, KeepsTheFirstOffsetsAndCountsAll) {
  TUtf8Census census;
  census.Add(std::string(25, '\xFF'));
  census.Finish();
  EXPECT_EQ(census.IllFormed(), 25u);
  EXPECT_EQ(census.IllFormedLog().FirstOffsets().size(), TIllFormedLog::kKept);
  EXPECT_EQ(census.Counts().znak, 25u);
}

TEST(Utf8Decoding, TextBackToUtf8ForDisplay) {
  EXPECT_EQ(Utf8FromText("\xC0\r\nb\r\xA8"), "\xD0\x90\nb\r\xD0\x81");
}

// UTF-8 made the Text its census counts: a letter typed with a combining
// mark is its one letter, a character with no Windows-1251 form is "?", and
// a byte order mark, read past an input's start, is such a character.
TEST(Utf8Decoding, TextOfUtf8AsTheCensusCountsIt) {
  const struct {
    std::string_view utf8, text;
  } rows[] = {
      {"", ""},
      {"ok \xD0\xBF\xD1\x80", "ok \xEF\xF0"},
      {"\xD0\xB8\xCC\x86", "\xE9"},  // и and a combining breve: й
      {"\xE2\x9C\x93 \xE2\x82\xAC", "? \x88"},
      {"\xEF\xBB\xBF\x61", "?a"},
      {"\xFF", "?"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(TextFromUtf8(row.utf8), row.text) << testing::PrintToString(row.utf8);
  }
}

TEST(Encodings, AreFoundByNameAndByTheirByteOrderMark) {
  EXPECT_EQ(EncodingNamed("UTF8")->kind, TEncodingKind::Utf8);
  EXPECT_EQ(EncodingNamed("cp1251")->name, "windows-1251");
  EXPECT_EQ(EncodingNamed("Windows-1251")->kind, TEncodingKind::Windows1251);
  EXPECT_EQ(EncodingNamed("KOI8-R")->name, "koi8-r");
  EXPECT_EQ(EncodingNamed("utf-16le")->unit, 2u);
  EXPECT_EQ(EncodingNamed("UTF-32BE")->unit, 4u);
  EXPECT_FALSE(EncodingNamed("no-such-encoding"));
  EXPECT_FALSE(EncodingNamed("auto"));
  EXPECT_FALSE(EncodingNamed("as-is"));
  // Single-byte encodings can be cut into pieces; multi-byte and stateful ones cannot.
  for (const char* name : {"koi8-r", "cp866", "iso-8859-5", "maccyrillic"}) {
    EXPECT_TRUE(CanCut(*EncodingNamed(name))) << name;
  }
  for (const char* name : {"utf-16le", "shift_jis", "utf-7", "iso-2022-jp", "tcvn"}) {
    EXPECT_FALSE(CanCut(*EncodingNamed(name))) << name;
  }
  EXPECT_EQ((*EncodingNamed("koi8-r")->single_byte)[0xA3], U'\u0451');  // ё
  // glibc's own "KOI8" has no ё, and its "MAC" is Mac Roman.
  EXPECT_EQ(EncodingNamed("koi8")->name, "koi8-r");
  EXPECT_EQ((*EncodingNamed("KOI8")->single_byte)[0xA3], U'\u0451');
  EXPECT_EQ(EncodingNamed("mac")->name, "mac-cyrillic");
  EXPECT_EQ((*EncodingNamed("mac")->single_byte)[0x80], U'\u0410');  // А
  EXPECT_EQ(EncodingNamed("866")->name, "cp866");
  EXPECT_EQ(EncodingNamed("1251")->kind, TEncodingKind::Windows1251);

  const std::pair<std::string_view, const char*> marks[] = {
      {"\xEF\xBB\xBFx", "utf-8"},
      {std::string_view("\xFF\xFE\0\0", 4), "utf-32le"},  // before UTF-16LE, whose mark it starts with
      {std::string_view("\0\0\xFE\xFF", 4), "utf-32be"},
      {"\xFF\xFEx", "utf-16le"},
      {"\xFE\xFF", "utf-16be"},
      {"\xEF\xBB", nullptr},  // cut short
      {"abc", nullptr},
  };
  for (const auto& [head, name] : marks) {
    const auto found = EncodingOfByteOrderMark(head);
    EXPECT_EQ(found ? found->name : "none", name ? name : "none") << head;
  }
}

TEST(IconvDecoder, ReplacesRejectedSequencesAndStaysInStep) {
  struct TRow {
    const char* name;
    const char* encoding;
    std::string bytes;
    std::string utf8;
    std::vector<std::uint64_t> offsets;
  };
  const std::string R = "\xEF\xBF\xBD";
  const TRow rows[] = {
      {"koi8-r", "koi8-r", "\xF7\xC5", "\xD0\x92\xD0\xB5", {}},
      {"cp866", "cp866", "\x82\xA5", "\xD0\x92\xD0\xB5", {}},
      {"utf-16le", "utf-16le", std::string("A\0\x32\x04", 4), "A\xD0\xB2", {}},
      // An unpaired surrogate is skipped by one unit, so "A" after it is
      // still read as "A".
      {"utf-16le lone surrogate", "utf-16le", std::string("\x00\xDC" "A\0", 4), R + "A", {0}},
      {"utf-16le odd byte at the end", "utf-16le", std::string("A\0B", 3), "A" + R, {2}},
      {"utf-32be", "utf-32be", std::string("\0\x01\xF6\x00", 4), "\xF0\x9F\x98\x80", {}},
      {"shift_jis truncated", "shift_jis", "a\x82", "a" + R, {1}},
  };
  for (const TRow& row : rows) {
    for (std::size_t piece = 1; piece <= row.bytes.size(); ++piece) {
      auto decoder = TIconvDecoder::Open(*EncodingNamed(row.encoding));
      ASSERT_TRUE(decoder) << row.name;
      std::string out;
      for (std::size_t i = 0; i < row.bytes.size(); i += piece) {
        decoder->Decode(row.bytes.substr(i, piece), out);
      }
      decoder->Finish(out);
      EXPECT_EQ(out, row.utf8) << row.name << ", pieces of " << piece;
      EXPECT_EQ(decoder->Log().FirstOffsets(), row.offsets) << row.name << ", pieces of " << piece;
    }
  }
}

// The Windows-1251 census skips decoding and NFC; the bridge must agree on
// every pair of bytes (pairs catch CR LF and anything that would compose),
// with and without the Text handed out.
TEST(Windows1251Census, AgreesWithTheBridgeOnEveryPairOfBytes) {
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      const std::string bytes = {static_cast<char>(a), static_cast<char>(b)};
      const TTextConversion bridge = TextFromUnicode(UnicodeFromText(bytes));
      TText text;
      TWindows1251Census counted, handed({.text = &text});
      for (TWindows1251Census* census : {&counted, &handed}) {
        census->Add(bytes.substr(0, 1));
        census->Add(bytes.substr(1));
        ASSERT_EQ(census->Counts(), CountTextScalar(bridge.text)) << a << " " << b;
        ASSERT_EQ(census->Replaced(), bridge.replaced) << a << " " << b;
      }
      ASSERT_EQ(text, bridge.text) << a << " " << b;
    }
  }
}

// Random breaks and 0x98 at sizes around the block and vector widths of the
// line-break count and the 255 vectors an 8-bit lane holds, in parts cut
// anywhere, against the Text the census hands out byte by byte. Run again
// with the plain kernel forced.
TEST(Windows1251Census, CountsLikeItsTextInPartsOfAnySize) {
  testing_support::TRandom random(7);
  const char alphabet[] = {'\r', '\n', '\x98', 'a', '\xE0'};
  std::string mixed(20000, '\0');
  for (char& ch : mixed) ch = alphabet[random() % 5];
  for (const std::string& bytes : {mixed, std::string(20000, '\n'), std::string(20000, '\r')}) {
    for (const std::size_t size : {0, 1, 2, 31, 32, 33, 239, 240, 241, 8159, 8160, 8161, 20000}) {
      const std::string_view input(bytes.data(), size);
      TText text;
      TWindows1251Census expected({.start_offset = 5, .text = &text});
      expected.Add(input);
      for (const std::size_t part : {1, 7, 240, 100000}) {
        TWindows1251Census got({.start_offset = 5});
        for (std::size_t at = 0; at < size; at += part) got.Add(input.substr(at, part));
        EXPECT_EQ(got.Counts(), expected.Counts()) << size << " in parts of " << part;
        EXPECT_EQ(got.Replaced(), expected.Replaced()) << size << " in parts of " << part;
        EXPECT_EQ(got.IllFormedLog().FirstOffsets(), expected.IllFormedLog().FirstOffsets())
            << size << " in parts of " << part;
        EXPECT_EQ(got.IllFormedLog().Count(), expected.IllFormedLog().Count());
      }
    }
  }
}

// Every encoding's census through the one interface: the counts of the Text
// it hands out, the ill-formed sequences at their offsets in the input.
TEST(InputCensus, CountsEachEncodingAsItsText) {
  struct TRow {
    TEncoding encoding;
    std::string bytes;
    TText text;
    std::vector<std::uint64_t> offsets;
  };
  const TRow rows[] = {
      {AsIsEncoding(), "a\nb\x98", "a\nb\x98", {}},
      {Windows1251Encoding(), "a\nb\x98", "a\r\nb?", {3}},
      {Utf8Encoding(), "\xEF\xBB\xBF\xD0\xB2\n\xFF", "\xE2\r\n?", {6}},
      {*EncodingNamed("koi8-r"), "\xF7\xC5\r\n", "\xC2\xE5\r\n", {}},
      {*EncodingNamed("utf-16le"), std::string("\xFF\xFE" "A\0\x00\xDC", 6), "A?", {4}},
  };
  for (const TRow& row : rows) {
    TText text;
    const auto census = MakeInputCensus(row.encoding, {.text = &text});
    ASSERT_TRUE(census) << row.encoding.name;
    for (const char ch : row.bytes) census->Add(std::string_view(&ch, 1));
    census->Finish();
    const TInputCounts counts = census->Result();
    EXPECT_EQ(text, row.text) << row.encoding.name;
    EXPECT_EQ(counts.counts, CountTextScalar(row.text)) << row.encoding.name;
    EXPECT_EQ(counts.ill_formed.FirstOffsets(), row.offsets) << row.encoding.name;
  }
}

}  // namespace
}  // namespace ruseng
