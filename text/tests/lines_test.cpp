#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "record_reference.h"
#include "ruseng/record_census.h"
#include "test_random.h"

namespace ruseng {
namespace {

struct TFound {
  std::uint64_t offset, size;
  unsigned end_size;
  TCounts counts;
  friend bool operator==(const TFound&, const TFound&) = default;
  friend std::ostream& operator<<(std::ostream& out, const TFound& f) {
    return out << "{" << f.offset << " " << f.size << "+" << f.end_size << ": " << f.counts.eng
               << " " << f.counts.rus << " " << f.counts.znak << " " << f.counts.mathz << " "
               << f.counts.probel << "}";
  }
};

// The records of `input`, fed in pieces of `piece` bytes (0: at once).
std::vector<TFound> RecordsOf(std::string_view input, const TEncoding& encoding, TRecordEnd end,
                              std::size_t piece = 0, TInputCounts* whole = nullptr,
                              bool letters_only = false) {
  std::vector<TFound> found;
  const TRecordCensus::TSettings settings{.end = end, .letters_only = letters_only};
  auto census = TRecordCensus::Make(encoding, settings, [&](std::span<const TRecord> batch) {
    EXPECT_FALSE(batch.empty());
    for (const TRecord& r : batch) {
      EXPECT_EQ(r.number, found.size() + 1);
      found.push_back({r.offset, r.size, r.end_size, r.counts});
    }
  });
  EXPECT_TRUE(census);
  if (!census) return found;
  if (piece == 0) piece = std::max<std::size_t>(1, input.size());
  for (std::size_t at = 0; at < input.size(); at += piece) census->Add(input.substr(at, piece));
  census->Finish();
  if (whole) *whole = census->Result();
  return found;
}

TCounts C(std::uint64_t eng, std::uint64_t rus, std::uint64_t znak, std::uint64_t mathz,
          std::uint64_t probel) {
  return {eng, rus, znak, mathz, probel};
}

TEST(RecordCensus, Lines) {
  struct TRow {
    const char* name;
    std::string input;
    TEncoding encoding;
    TRecordEnd end;
    std::vector<TFound> records;
  };
  const TEncoding utf8 = Utf8Encoding(), cp1251 = Windows1251Encoding(), as_is = AsIsEncoding();
  const std::vector<TRow> rows = {
      {"empty input has no record", "", utf8, TRecordEnd::Line, {}},
      {"LF", "ab\nвг\n", utf8, TRecordEnd::Line,
       {{0, 2, 1, C(2, 0, 0, 0, 0)}, {3, 4, 1, C(0, 2, 0, 0, 0)}}},
      {"CR LF, lone CR, last line without an end", "a\r\nb\rc d", utf8, TRecordEnd::Line,
       {{0, 1, 2, C(1, 0, 0, 0, 0)}, {3, 1, 1, C(1, 0, 0, 0, 0)}, {5, 3, 0, C(2, 0, 0, 0, 1)}}},
      {"empty lines", "\n\r\n\r", utf8, TRecordEnd::Line,
       {{0, 0, 1, {}}, {1, 0, 2, {}}, {3, 0, 1, {}}}},
      {"LF CR is two ends", "a\n\rb", utf8, TRecordEnd::Line,
       {{0, 1, 1, C(1, 0, 0, 0, 0)}, {2, 0, 1, {}}, {3, 1, 0, C(1, 0, 0, 0, 0)}}},
      // The byte order mark starts the first line but is not counted.
      {"byte order mark", "\xEF\xBB\xBF" "a\nb", utf8, TRecordEnd::Line,
       {{0, 4, 1, C(1, 0, 0, 0, 0)}, {5, 1, 0, C(1, 0, 0, 0, 0)}}},
      // A sequence cut by a line end is one ill-formed "?"; a combining mark
      // at a line's start composes with nothing.
      {"sequence cut by an end", "\xD0\n\xCC\x81" "a", utf8, TRecordEnd::Line,
       {{0, 1, 1, C(0, 0, 1, 0, 0)}, {2, 3, 0, C(1, 0, 1, 0, 0)}}},
      // A lead that its line's end cuts short counts nothing at that end,
      // so the empty line after it counts nothing either.
      {"lead cut short before an empty line", "\xD0\n\nb", utf8, TRecordEnd::Line,
       {{0, 1, 1, C(0, 0, 1, 0, 0)}, {2, 0, 1, {}}, {3, 1, 0, C(1, 0, 0, 0, 0)}}},
      {"composed within a line", "e\xCC\x81\n", utf8, TRecordEnd::Line,
       {{0, 3, 1, C(0, 0, 1, 0, 0)}}},
      {"Windows-1251", "\xE2\xE3\r\nab", cp1251, TRecordEnd::Line,
       {{0, 2, 2, C(0, 2, 0, 0, 0)}, {4, 2, 0, C(2, 0, 0, 0, 0)}}},
      {"as-is", "\xD0\xB2 \r\n", as_is, TRecordEnd::Line, {{0, 3, 2, C(0, 1, 1, 0, 1)}}},
      // Inside a document a line break counts as CR LF, two spaces.
      {"NUL documents", std::string("a\nb\0\0c\r\n", 8), utf8, TRecordEnd::Nul,
       {{0, 3, 1, C(2, 0, 0, 0, 2)}, {4, 0, 1, {}}, {5, 3, 0, C(1, 0, 0, 0, 2)}}},
      {"NUL inside a line", std::string("a\0b\n", 4), utf8, TRecordEnd::Line,
       {{0, 3, 1, C(2, 0, 0, 0, 1)}}},
  };
  for (const TRow& row : rows) {
    TInputCounts whole;
    const auto at_once = RecordsOf(row.input, row.encoding, row.end, 0, &whole);
    EXPECT_EQ(at_once, row.records) << row.name;
    // The input's counts are those of its census, ends and all.
    auto census = MakeInputCensus(row.encoding);
    census->Add(row.input);
    census->Finish();
    EXPECT_EQ(whole.counts, census->Result().counts) << row.name;
    EXPECT_EQ(whole.replaced, census->Result().replaced) << row.name;
    EXPECT_EQ(whole.ill_formed.FirstOffsets(), census->Result().ill_formed.FirstOffsets())
        << row.name;
    for (std::size_t piece = 1; piece <= 4; ++piece) {
      EXPECT_EQ(RecordsOf(row.input, row.encoding, row.end, piece), row.records)
          << row.name << " in pieces of " << piece;
    }
    EXPECT_EQ(CountRecords(row.input, row.end, true), row.records.size()) << row.name;
  }
}

// Records counted from any record start on, with the offsets and numbers
// of the whole, are the whole's records from there.
TEST(RecordCensus, FromAnyRecordStart) {
  const std::string input = "ab\r\ncd\r\r\n\xD0\xBF\xD1\x80\ne\xCC\x81\rz";
  const TEncoding utf8 = Utf8Encoding();
  const auto all = RecordsOf(input, utf8, TRecordEnd::Line);
  for (std::size_t at = 0; at <= input.size(); ++at) {
    const std::size_t start = RecordStartAtOrAfter(input, TRecordEnd::Line, at);
    ASSERT_GE(start, at);
    const std::uint64_t before =
        CountRecords(input.substr(0, start), TRecordEnd::Line, start == input.size());
    std::vector<TFound> rest;
    auto census = TRecordCensus::Make(
        utf8, {.start_offset = start, .first_number = before + 1},
        [&](std::span<const TRecord> batch) {
          for (const TRecord& r : batch) {
            EXPECT_EQ(r.number, before + rest.size() + 1);
            rest.push_back({r.offset, r.size, r.end_size, r.counts});
          }
        });
    census->Add(std::string_view(input).substr(start));
    census->Finish();
    EXPECT_EQ(rest, std::vector<TFound>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()))
        << at;
  }
}

// LF-ended records counted at lengths around the vector widths, with CR,
// CR LF and NUL about, as a byte-by-byte count of LFs gives them.
TEST(RecordCensus, CountsLfRecordsAtEveryLength) {
  for (const std::size_t size : {0, 1, 2, 31, 32, 33, 63, 64, 65, 127, 255, 256, 257, 1000}) {
    std::string input;
    for (std::size_t k = 0; k < size; ++k) input += "ab\n\r\n\0\xD0\xBF\r"[k * 7 % 9];
    const auto lfs = static_cast<std::uint64_t>(std::count(input.begin(), input.end(), '\n'));
    const bool open_end = !input.empty() && input.back() != '\n';
    EXPECT_EQ(CountRecords(input, TRecordEnd::Lf, false), lfs) << size;
    EXPECT_EQ(CountRecords(input, TRecordEnd::Lf, true), lfs + open_end) << size;
  }
}

// Parts cut at RecordCountCut, from any offset on, count the records of
// the whole; a line's CR LF is never parted, the other ends may be.
TEST(RecordCensus, CountedInPartsCutAnywhereAllowed) {
  constexpr char kInput[] = "ab\r\ncd\r\r\n\0e\n\r\n\0\rz";
  const std::string input(kInput, sizeof kInput - 1);
  for (const TRecordEnd end : {TRecordEnd::Line, TRecordEnd::Nul, TRecordEnd::Lf}) {
    const std::uint64_t whole = CountRecords(input, end, true);
    for (std::size_t at = 0; at <= input.size(); ++at) {
      const std::size_t cut = RecordCountCut(input, end, at);
      ASSERT_GE(cut, at);
      ASSERT_LE(cut, at + 1);
      EXPECT_EQ(CountRecords(input.substr(0, cut), end, cut == input.size()) +
                    CountRecords(input.substr(cut), end, true),
                whole)
          << static_cast<int>(end) << " at " << at;
    }
  }
  EXPECT_EQ(RecordCountCut("a\r\nb", TRecordEnd::Line, 2), 3u);
  EXPECT_EQ(RecordCountCut("a\r\nb", TRecordEnd::Lf, 2), 2u);
}

// Random texts of every kind of character, in every encoding that parts
// and with either end, fed whole and in pieces that cut steps, CR LF and
// characters anywhere: each record's counts are those of its own census
// (its letters, where only they are asked for), and the input's those of
// one census over it all.
TEST(RecordCensus, AgreesWithTheCensusOfEachRecord) {
  static constexpr std::string_view kFragments[] = {
      "a", "Zq", "5", "+", "%", ".", " ", "\t", "\r", "\n", "\r\n", std::string_view("\0", 1),
      "\xD0\xB0", "\xD1\x8F", "\xD0\x9F", "\xD0\x81", "\xD1\x91", "\xC2\xAB", "\xE2\x80\x94",
      "\xC2\xA0", "\xE2\x84\x96", "\xD2\x90", "\xD0\x82", "\xD1\xBF", "\xE4\xB8\xAD",
      // Those the masks leave to the census: a combining mark, a line
      // separator, a character past U+FFFF, ill-formed and cut sequences,
      // a byte order mark, and bytes of the 8-bit encodings.
      "\xCC\x81", "\xE2\x80\xA8", "\xF0\x9F\x98\x80", "\xFF", "\x80", "\xD0", "\xE2\x80",
      "\x98", "\xEF\xBB\xBF", "\xE9", "\xC3"};
  // Mostly letters, so that many steps hold only what the masks count.
  static constexpr std::string_view kLetters[] = {"\xD0\xB0", "\xD0\xBF", "\xD1\x80", "\xD1\x8F",
                                                  "t", "e", " "};
  const TEncoding encodings[] = {Utf8Encoding(), Windows1251Encoding(), AsIsEncoding(),
                                 *EncodingNamed("koi8-r"), *EncodingNamed("tis-620")};
  testing_support::TRandom random(22);
  for (int round = 0; round < 60; ++round) {
    std::string input;
    const std::size_t size = random.Below(round % 10 == 0 ? 70000 : 1500);
    const bool rare = random.Below(3) == 0;
    while (input.size() < size) {
      if (random.Below(rare ? 40 : 4) == 0) {
        input += kFragments[random.Below(std::size(kFragments))];
      } else {
        input += kLetters[random.Below(std::size(kLetters))];
      }
    }
    for (const TEncoding& encoding : encodings) {
      for (const TRecordEnd end : {TRecordEnd::Line, TRecordEnd::Nul}) {
        const auto expected = reference::Records(input, encoding, end);
        const TInputCounts expected_whole = reference::Whole(input, encoding);
        for (const std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{3},
                                        std::size_t{63}, std::size_t{64}, std::size_t{65},
                                        std::size_t{200}, std::size_t{65536}}) {
          if (piece != 0 && piece < 64 && input.size() > 5000) continue;
          for (const bool letters_only : {false, true}) {
            std::vector<reference::TRecordCounts> found;
            TInputCounts whole;
            for (const TFound& f : RecordsOf(input, encoding, end, piece, &whole, letters_only)) {
              found.push_back({f.offset, f.size, f.end_size, f.counts});
            }
            const std::string where = encoding.name + (end == TRecordEnd::Nul ? " -z" : "") +
                                      ", round " + std::to_string(round) + ", pieces of " +
                                      std::to_string(piece) + (letters_only ? ", letters" : "");
            ASSERT_EQ(found.size(), expected.size()) << where;
            for (std::size_t k = 0; k < found.size(); ++k) {
              reference::TRecordCounts want = expected[k];
              if (letters_only) {
                want.counts = {.eng = want.counts.eng, .rus = want.counts.rus};
                found[k].counts = {.eng = found[k].counts.eng, .rus = found[k].counts.rus};
              }
              ASSERT_EQ(found[k], want) << where << ", record " << k;
            }
            EXPECT_EQ(whole.counts, expected_whole.counts) << where;
            EXPECT_EQ(whole.replaced, expected_whole.replaced) << where;
            EXPECT_EQ(whole.ill_formed.Count(), expected_whole.ill_formed.Count()) << where;
            EXPECT_EQ(whole.ill_formed.FirstOffsets(), expected_whole.ill_formed.FirstOffsets())
                << where;
          }
        }
      }
    }
  }
}

TEST(RecordCensus, WhichEncodingsPart) {
  EXPECT_TRUE(CanPartRecords(Utf8Encoding()));
  EXPECT_TRUE(CanPartRecords(Windows1251Encoding()));
  EXPECT_TRUE(CanPartRecords(AsIsEncoding()));
  EXPECT_TRUE(CanPartRecords(*EncodingNamed("koi8-r")));
  EXPECT_FALSE(CanPartRecords(*EncodingNamed("utf-16le")));
  EXPECT_FALSE(CanPartRecords(*EncodingNamed("shift_jis")));
  EXPECT_EQ(
      TRecordCensus::Make(*EncodingNamed("utf-16le"), {}, [](std::span<const TRecord>) {}),
      nullptr);
}

}  // namespace
}  // namespace ruseng
