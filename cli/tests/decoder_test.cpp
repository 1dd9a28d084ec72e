/*
 * Checks the decoders that turn bytes into UTF-16 units while logging the offsets of ill-formed
 * input. Each table case is decoded again at every piece size from one byte up to the whole input,
 * and both the units and the offsets must stay the same. A shared helper feeds the pieces,
 * finishes the decoder and only then reads its log. Lookup of encodings by name is checked too,
 * and the iconv cases rely on it to open their decoders.
 */
#include "decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ruseng::cli {
namespace {

struct TDecoded {
  std::u16string units;
  std::vector<std::uint64_t> offsets;
  friend bool operator==(const TDecoded&, const TDecoded&) = default;
};

// `piece` must be at least 1, or the loop would not advance. Empty `bytes` skip the loop and reach
// only Finish.
TDecoded Decode(TDecoder& decoder, std::string_view bytes, std::size_t piece) {
  TDecoded out;
  for (std::size_t i = 0; i < bytes.size(); i += piece) {
    decoder.Decode(bytes.substr(i, piece), out.units);
  }
  // Input that ends inside a sequence is settled here: "a\xF0\x9F" gets its U+FFFD and offset 1
  // even when no later byte arrives. The log is therefore read after this call.
  decoder.Finish(out.units);
  out.offsets = decoder.Log().FirstOffsets();
  return out;
}

TDecoded DecodeUtf8(std::string_view bytes, std::size_t piece) {
  TUtf8Decoder decoder;
  return Decode(decoder, bytes, piece);
}

constexpr char16_t R = 0xFFFD;

struct TUtf8Case {
  const char* name;
  // A literal is split after a hex escape when a hex digit follows: "\x80" "b" written as one
  // would be read as a single longer escape.
  std::string bytes;
  std::u16string units;
  std::vector<std::uint64_t> offsets;
};

// A valid prefix cut short gives one U+FFFD: E2 82 before "a" logs offset 0 alone. E0 80 80 gives
// three, because 80 cannot follow E0 and each byte then fails by itself.
TEST(Utf8Decoder, ReplacesEachMaximalSubpart) {
  const std::vector<TUtf8Case> cases = {
      {"ascii", "ab", u"ab", {}},
      {"two-byte", "\xD0\xB2", u"\u0432", {}},
      {"astral", "\xF0\x9F\x98\x80", u"\U0001F600", {}},
      {"lone continuation",
       "a\x80"
       "b",
       {u'a', R, u'b'},
       {1}},
      {"overlong C0 AF", "\xC0\xAF", {R, R}, {0, 1}},
      {"overlong E0 80 80", "\xE0\x80\x80", {R, R, R}, {0, 1, 2}},
      {"truncated three-byte",
       "\xE2\x82"
       "a",
       {R, u'a'},
       {0}},
      {"encoded surrogate", "\xED\xA0\x80", {R, R, R}, {0, 1, 2}},
      {"above U+10FFFF", "\xF4\x90\x80\x80", {R, R, R, R}, {0, 1, 2, 3}},
      {"truncated four-byte",
       "\xF0\x9F\x98"
       "a",
       {R, u'a'},
       {0}},
      {"F5 and FF", "\xF5\xFF", {R, R}, {0, 1}},
      {"cut at the end", "a\xF0\x9F", {u'a', R}, {1}},
      {"lead after lead", "\xE2\xD0\xB2", {R, u'\u0432'}, {0}},
  };
  for (const TUtf8Case& c : cases) {
    // Every piece size gives the same as the whole: sequences split across
    // pieces are held.
    for (std::size_t piece = 1; piece <= c.bytes.size(); ++piece) {
      const TDecoded got = DecodeUtf8(c.bytes, piece);
      EXPECT_EQ(got.units, c.units) << c.name << ", pieces of " << piece;
      EXPECT_EQ(got.offsets, c.offsets) << c.name << ", pieces of " << piece;
    }
  }
}

TEST(Utf8Decoder, KeepsTheFirstOffsetsAndCountsAll) {
  TUtf8Decoder decoder;
  std::u16string out;
  decoder.Decode(std::string(25, '\xFF'), out);
  decoder.Finish(out);
  // The log's cap limits only the offsets kept; all 25 bytes are still replaced and counted.
  EXPECT_EQ(out, std::u16string(25, R));
  EXPECT_EQ(decoder.Log().Count(), 25u);
  EXPECT_EQ(decoder.Log().FirstOffsets().size(), TIllFormedLog::kKept);
}

TEST(Encodings, AreFoundByName) {
  EXPECT_EQ(EncodingNamed("UTF8")->kind, TEncodingKind::Utf8);
  EXPECT_EQ(EncodingNamed("cp1251")->name, "windows-1251");
  EXPECT_EQ(EncodingNamed("Windows-1251")->kind, TEncodingKind::Windows1251);
  EXPECT_EQ(EncodingNamed("KOI8-R")->name, "koi8-r");
  EXPECT_EQ(EncodingNamed("utf-16le")->unit, 2u);
  EXPECT_EQ(EncodingNamed("UTF-32BE")->unit, 4u);
  EXPECT_FALSE(EncodingNamed("no-such-encoding"));
  // "auto" is no encoding's name, so it finds nothing, like an unknown one.
  EXPECT_FALSE(EncodingNamed("auto"));
}

struct TIconvCase {
  const char* name;
  const char* encoding;
  // Inputs holding NUL are built with an explicit length, since a bare literal would end at the
  // first NUL.
  std::string bytes;
  std::u16string units;
  std::vector<std::uint64_t> offsets;
};

TEST(IconvDecoder, ReplacesRejectedSequencesAndStaysInStep) {
  const std::vector<TIconvCase> cases = {
      {"koi8-r", "koi8-r", "\xF7\xC5", u"\u0412\u0435", {}},
      {"cp866", "cp866", "\x82\xA5", u"\u0412\u0435", {}},
      {"utf-16le", "utf-16le", std::string("A\0\x32\x04", 4), u"A\u0432", {}},
      // An unpaired surrogate is skipped by one unit, so "A" after it is
      // still read as "A".
      {"utf-16le lone surrogate",
       "utf-16le",
       std::string("\x00\xDC"
                   "A\0",
                   4),
       {R, u'A'},
       {0}},
      {"utf-16le odd byte at the end", "utf-16le", std::string("A\0B", 3), {u'A', R}, {2}},
      {"utf-32be", "utf-32be", std::string("\0\x01\xF6\x00", 4), u"\U0001F600", {}},
      {"shift_jis truncated", "shift_jis", "a\x82", {u'a', R}, {1}},
  };
  for (const TIconvCase& c : cases) {
    for (std::size_t piece = 1; piece <= c.bytes.size(); ++piece) {
      // A new decoder for each piece size keeps held bytes and logged offsets from one run out of
      // the next.
      auto decoder = TIconvDecoder::Open(*EncodingNamed(c.encoding));
      ASSERT_TRUE(decoder) << c.name;
      const TDecoded got = Decode(*decoder, c.bytes, piece);
      EXPECT_EQ(got.units, c.units) << c.name << ", pieces of " << piece;
      EXPECT_EQ(got.offsets, c.offsets) << c.name << ", pieces of " << piece;
    }
  }
}

}  // namespace
}  // namespace ruseng::cli
