// Counting in pieces and on threads against counting in one go.
#include "pieces.h"

#include <gtest/gtest.h>


#include <string>
#include <vector>

namespace ruseng::cli {
namespace {

void ExpectSameCounts(const TInputCounts& got, const TInputCounts& expected,
                      const std::string& what) {
  EXPECT_EQ(got.counts, expected.counts) << what;
  EXPECT_EQ(got.replaced, expected.replaced) << what;
  EXPECT_EQ(got.ill_formed.Count(), expected.ill_formed.Count()) << what;
  EXPECT_EQ(got.ill_formed.FirstOffsets(), expected.ill_formed.FirstOffsets()) << what;
}

TInputCounts CountWhole(std::string_view bytes, const TEncoding& encoding) {
  const auto census = MakeInputCensus(encoding);
  census->Add(bytes);
  census->Finish();
  return census->Result();
}

// Tricky sequences at every place a cut can fall: a byte order mark, CR LF,
// a lone CR, a letter and its combining mark, Cyrillic and CJK runs without
// ASCII, ill-formed and cut-off sequences, 0x98, more than ten ill-formed
// sequences.
std::string TrickyText() {
  std::string text = "\xEF\xBB\xBF";
  for (int k = 0; k < 3; ++k) {
    text += "ab\r\ncd\r\rE\xCC\x81\xCC\x81z\r";
    text += "\nприветмир\xD0\xB9\xCC\x86日本語\xE4\xB8\x80\xF0\x9F\x98\x80";
    text += "\xFF\xC3(\xE2\x82\x98\xED\xA0\x80\xC0\x80x\x98y";
  }
  return text + "\xE2\x82";  // cut off at the end
}

TEST(CountInPieces, EqualsCountingInOneGoForEveryPieceSizeAndThreadCount) {
  const std::string text = TrickyText();
  for (const TEncoding& encoding : {AsIsEncoding(), Windows1251Encoding(), Utf8Encoding(),
                                    *EncodingNamed("koi8-r"), *EncodingNamed("cp1258")}) {
    const TInputCounts whole = CountWhole(text, encoding);
    // Read into each thread's buffer, as a file is: the same counts.
    const TPieceReader copy = [&](std::size_t at, std::size_t size, char* buffer) {
      text.copy(buffer, size, at);
      return std::string_view(buffer, size);
    };
    for (std::size_t piece = 1; piece <= 40; ++piece) {
      for (const unsigned jobs : {1u, 8u}) {
        for (const bool read : {false, true}) {
          const TPiecesResult got = CountInPieces(text, encoding,
                                                  {.jobs = jobs,
                                                   .piece_size = piece,
                                                   .part_size = piece % 5 + 1,
                                                   .read = read ? copy : TPieceReader()});
          const std::string what = encoding.name + " piece " + std::to_string(piece) + " jobs " +
                                   std::to_string(jobs) + (read ? " read" : "");
          EXPECT_FALSE(got.stopped) << what;
          ExpectSameCounts(got.counts, whole, what);
        }
      }
    }
  }
  EXPECT_EQ(CountWhole(text, Windows1251Encoding()).ill_formed.Count(), 9u);
  EXPECT_GT(CountWhole(text, Utf8Encoding()).ill_formed.Count(), 10u);
}

TEST(CountInPieces, StopsAtOneIllFormedByteInTheLastPiece) {
  std::string text;
  while (text.size() < 100000) text += "Привет, world!\r\n";
  const TPieceSettings settings{
      .jobs = 8, .piece_size = 1000, .part_size = 4096, .stop_at_ill_formed = true};
  const TPiecesResult valid = CountInPieces(text, Utf8Encoding(), settings);
  EXPECT_FALSE(valid.stopped);
  EXPECT_FALSE(valid.cut_tail);
  ExpectSameCounts(valid.counts, CountWhole(text, Utf8Encoding()), "valid");
  // Only a sequence cut off by the end: counted through, once.
  struct TRow {
    std::string tail;
    bool stopped, cut_tail;
  };
  for (const TRow& row :
       {TRow{"\xD0", false, true}, TRow{"\xE2\x82", false, true}, TRow{"\xF0\x9F\x98", false, true},
        TRow{"\xFF", true, false}, TRow{"\xFF\xD0", true, false}}) {
    for (const unsigned jobs : {1u, 8u}) {
      TPieceSettings asked = settings;
      asked.jobs = jobs;
      const std::string input = text + row.tail;
      const TPiecesResult got = CountInPieces(input, Utf8Encoding(), asked);
      EXPECT_EQ(got.stopped, row.stopped) << row.tail.size() << " " << jobs;
      EXPECT_EQ(got.cut_tail, row.cut_tail) << row.tail.size() << " " << jobs;
      if (row.cut_tail) ExpectSameCounts(got.counts, CountWhole(input, Utf8Encoding()), "cut");
    }
  }
}

TEST(CountInPieces, OffsetsAreFromTheStartOfTheInput) {
  const TPiecesResult got = CountInPieces(
      "ab\xFF"
      "cd\xFF",
      Utf8Encoding(), {.jobs = 2, .piece_size = 2});
  EXPECT_EQ(got.counts.ill_formed.FirstOffsets(), (std::vector<std::uint64_t>{2, 5}));
}

// The runner cuts at the rule's places only, covers the input once in
// order, leaves a window without a cut to the piece before it, and stops
// when `done` says so, whatever the piece size and the number of threads.
TEST(RunPieces, CutsAtTheRuleAndHandsOnInOrder) {
  const std::string text = "a\nbb\nccccccccccccccc\n\n\nddddddddddddddddddddddddd\ne";
  const TCutRule after_newline = [&](std::size_t at, std::size_t limit) -> std::optional<std::size_t> {
    for (; at < limit; ++at) {
      if (text[at - 1] == '\n') return at;
    }
    return std::nullopt;
  };
  for (const std::size_t piece : {1, 2, 3, 7, 16, 100}) {
    for (const unsigned jobs : {1u, 2u, 8u}) {
      const TPiecePlan plan = PlanPieces(text.size(), jobs, piece, 0);
      std::string joined;
      std::size_t next_index = 0, stop_at = plan.pieces / 2;
      const TPieceWork<std::string> copy{
          .work = [&](const TPiece& p, const TWorkPlace&) { return text.substr(p.from, p.to - p.from); },
          .done = [&](const TPiece& p, std::string& bytes) {
            EXPECT_EQ(p.index, next_index++);
            EXPECT_TRUE(bytes.empty() || p.from == 0 || text[p.from - 1] == '\n') << p.from;
            joined += bytes;
            return true;
          }};
      const std::string what = "piece " + std::to_string(piece) + " jobs " + std::to_string(jobs);
      EXPECT_TRUE(RunPieces(text.size(), plan, after_newline, copy)) << what;
      EXPECT_EQ(joined, text) << what;
      EXPECT_EQ(next_index, plan.pieces) << what;

      std::size_t handed = 0;
      const TPieceWork<int> stopping{.work = [](const TPiece&, const TWorkPlace&) { return 0; },
                                     .done = [&](const TPiece&, int&) { return ++handed <= stop_at; }};
      EXPECT_FALSE(RunPieces(text.size(), plan, after_newline, stopping)) << what;
      EXPECT_EQ(handed, stop_at + 1) << what;
    }
  }
}

}  // namespace
}  // namespace ruseng::cli
