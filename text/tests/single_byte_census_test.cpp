// The single-byte census: each encoding's table against its characters
// decoded into UTF-8 and counted by the UTF-8 census, and every vector path
// against the plain loop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ruseng/encoding.h"
#include "ruseng/single_byte_census.h"
#include "ruseng/utf8.h"
#include "ruseng/utf8_census.h"
#include "test_random.h"

namespace ruseng {
namespace {

// Every encoding the vector paths take, and one that they do not.
const char* const kEncodings[] = {"koi8-r",      "koi8-u",     "cp866",  "cp1125", "iso-8859-5",
                                  "maccyrillic", "iso-8859-1", "cp1252", "ibm037"};

struct TResult {
  TCounts counts;
  std::uint64_t replaced = 0;
  std::vector<std::uint64_t> ill_formed;
  TText text;
  friend bool operator==(const TResult&, const TResult&) = default;
};

std::ostream& operator<<(std::ostream& out, const TResult& r) {
  return out << "eng " << r.counts.eng << " rus " << r.counts.rus << " znak " << r.counts.znak
             << " mathz " << r.counts.mathz << " probel " << r.counts.probel << " replaced "
             << r.replaced << " ill-formed " << r.ill_formed.size();
}

// What the census must give: the characters through the UTF-8 census, the
// rejected bytes ill-formed at their offsets.
TResult ThroughUtf8(const TEncoding& encoding, std::string_view bytes, std::uint64_t start = 0) {
  std::string utf8;
  TResult result;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char32_t c = (*encoding.single_byte)[static_cast<unsigned char>(bytes[i])];
    if (c == 0xFFFD && result.ill_formed.size() < TIllFormedLog::kKept) {
      result.ill_formed.push_back(start + i);
    }
    AppendUtf8(c, utf8);
  }
  TUtf8Census census({.text = &result.text});
  census.Add(utf8);
  census.Finish();
  result.counts = census.Counts();
  result.replaced = census.Replaced();
  return result;
}

// The census of `bytes` in parts of `part` through `path`; the Text too when
// `with_text`.
TResult Counted(const TSingleBytePath& path, const TEncoding& encoding, std::string_view bytes,
                std::size_t part, bool with_text, std::uint64_t start = 0) {
  TResult result;
  TSingleByteCensus census(path, encoding.census_table,
                           {.start_offset = start, .text = with_text ? &result.text : nullptr});
  for (std::size_t at = 0; at < bytes.size(); at += part) census.Add(bytes.substr(at, part));
  result.counts = census.Counts();
  result.replaced = census.Replaced();
  result.ill_formed = census.IllFormedLog().FirstOffsets();
  return result;
}

TEST(SingleByteTable, IsMadeWhereTheTextIsItsOwnNfcAndTellsTheVectorCase) {
  struct TRow {
    const char* name;
    bool table;
    bool vector;
  };
  const TRow rows[] = {
      {"koi8-r", true, true},      {"koi8-u", true, true},       {"cp866", true, true},
      {"cp1125", true, true},      {"iso-8859-5", true, true},   {"maccyrillic", true, true},
      {"iso-8859-1", true, true},  {"cp1252", true, true},
      {"ibm037", true, false},  // EBCDIC: ASCII bytes are other letters
      {"tis-620", false, false},   // Thai vowel and tone marks combine with what precedes them
  };
  for (const TRow& row : rows) {
    const auto encoding = EncodingNamed(row.name);
    ASSERT_TRUE(encoding && encoding->single_byte) << row.name;
    EXPECT_EQ(encoding->census_table != nullptr, row.table) << row.name;
    if (encoding->census_table) {
      EXPECT_EQ(encoding->census_table->vector, row.vector) << row.name;
    }
  }
  std::array<char32_t, 256> marked{};
  for (unsigned b = 0; b < 256; ++b) marked[b] = b;
  marked[0xFE] = 0xFEFF;  // would be dropped as a byte order mark at the start
  EXPECT_FALSE(MakeSingleByteTable(marked));
  marked[0xFE] = 0x0301;  // a combining acute accent
  EXPECT_FALSE(MakeSingleByteTable(marked));
}

// Pairs catch CR LF and anything that would compose; the cut between them
// catches what a census carries from one piece to the next.
TEST(SingleByteCensus, CountsEveryPairOfBytesAsTheUtf8CensusOfItsCharacters) {
  const TSingleBytePath& plain = SupportedSingleBytePaths().front();
  for (const char* name : kEncodings) {
    const TEncoding encoding = *EncodingNamed(name);
    for (int a = 0; a < 256; ++a) {
      for (int b = 0; b < 256; ++b) {
        const std::string bytes = {static_cast<char>(a), static_cast<char>(b)};
        const TResult expected = ThroughUtf8(encoding, bytes, 3);
        ASSERT_EQ(Counted(plain, encoding, bytes, 1, true, 3), expected) << name << " " << a << " " << b;
        TResult counted = Counted(plain, encoding, bytes, 1, false, 3);
        counted.text = expected.text;
        ASSERT_EQ(counted, expected) << name << " " << a << " " << b;
      }
    }
  }
}

// Each vector path against the plain loop: every pair of bytes side by side,
// random line breaks, lengths around the vector widths and the 8-bit lanes'
// flushes, and runs of one byte long enough to overflow a lane that is not
// flushed in time; in parts of any size and cut at every offset.
TEST(SingleByteCensus, EveryPathCountsLikeThePlainLoop) {
  const TSingleBytePath& plain = SupportedSingleBytePaths().front();
  std::string pairs;
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) pairs += {static_cast<char>(a), static_cast<char>(b)};
  }
  testing_support::TRandom random(23);
  std::string breaks(20000, '\0');
  const char alphabet[] = {'\r', '\n', 'a', '1', ' ', '\x81', '\xC1', '\xE0'};
  for (char& ch : breaks) ch = alphabet[random.Below(sizeof alphabet)];
  std::vector<std::string> runs;
  for (int b = 0; b < 256; ++b) runs.emplace_back(70000, static_cast<char>(b));

  for (const char* name : kEncodings) {
    const TEncoding encoding = *EncodingNamed(name);
    for (const TSingleBytePath& path : SupportedSingleBytePaths()) {
      const auto check = [&](std::string_view bytes, std::size_t part, const char* what) {
        const TResult expected = Counted(plain, encoding, bytes, bytes.size() + 1, false, 9);
        ASSERT_EQ(Counted(path, encoding, bytes, part, false, 9), expected)
            << name << " " << path.name << ", " << bytes.size() << " bytes of " << what
            << " in parts of " << part;
      };
      for (const std::string& input : {pairs, breaks}) {
        for (const std::size_t size : {0, 1, 2, 63, 64, 65, 66, 129, 8064, 8065, 8066, 20000}) {
          for (const std::size_t part : {1, 65, 70000}) {
            if (part == 1 && size > 8066) continue;
            check(std::string_view(input).substr(0, size), part, "pairs or breaks");
          }
        }
        check(input, 70000, "pairs or breaks");
      }
      for (const std::string& run : runs) check(run, 70000, "one byte");
      const std::string_view cut = std::string_view(breaks).substr(0, 300);
      const TResult whole = Counted(plain, encoding, cut, cut.size(), false);
      for (std::size_t at = 0; at <= cut.size(); ++at) {
        TResult result;
        TSingleByteCensus census(path, encoding.census_table);
        census.Add(cut.substr(0, at));
        census.Add(cut.substr(at));
        result.counts = census.Counts();
        result.replaced = census.Replaced();
        result.ill_formed = census.IllFormedLog().FirstOffsets();
        ASSERT_EQ(result, whole) << name << " " << path.name << ", cut at " << at;
      }
    }
  }
}

}  // namespace
}  // namespace ruseng
