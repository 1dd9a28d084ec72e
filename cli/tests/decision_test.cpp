// The encoding decider: what it decides from the head, from UTF-8 that
// holds or fails, and from the detector, whatever the pieces it is fed.
#include "decision.h"

#include <gtest/gtest.h>

#include <string>

#include "ruseng/input_census.h"

namespace ruseng::cli {
namespace {

// "Съешь же ещё этих мягких французских булок" in KOI8-R, and in UTF-8.
const std::string kKoi8 =
    "\xF3\xDF\xC5\xDB\xD8 \xD6\xC5 \xC5\xDD\xA3 \xDc\xD4\xC9\xC8 \xCD\xD1\xC7\xCB\xC9\xC8 "
    "\xC6\xD2\xC1\xCE\xC3\xD5\xDA\xD3\xCB\xC9\xC8 \xC2\xD5\xCC\xCF\xCB\n";
const std::string kUtf8 = "Съешь же ещё этих мягких французских булок\n";

std::string Times(const std::string& text, int n) {
  std::string out;
  for (int k = 0; k < n; ++k) out += text;
  return out;
}

// Whether the UTF-8 census finds the input well formed, as the road's
// reading tells the decider.
bool ValidUtf8(std::string_view bytes) {
  const auto census = MakeInputCensus(Utf8Encoding());
  census->Add(bytes);
  census->Finish();
  return census->IllFormed() == 0;
}

// The strategy of a stream: every piece fed as it comes, UTF-8 ruled out
// from the first piece that makes the input ill-formed.
TDecision Streamed(const std::string& bytes, std::size_t piece,
                   const TAutoCandidates& candidates = {},
                   const std::optional<TEncoding>& given = std::nullopt) {
  TEncodingDecider decider(given, candidates, std::string_view(bytes).substr(0, kZeroBytesHead));
  const bool valid = ValidUtf8(bytes);
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    decider.Add(std::string_view(bytes).substr(at, piece));
  }
  if (!valid) decider.RuleOutUtf8();
  decider.Finish();
  EXPECT_TRUE(decider.Decided());
  return decider.Decision();
}

TEST(EncodingDecider, DecidesFromTheHeadTheBytesAndTheDetector) {
  TAutoCandidates no_utf8;
  no_utf8.utf8 = false;
  TAutoCandidates no_8bit;
  no_8bit.cyrillic = {};
  const struct {
    const char* name;
    std::string bytes;
    TAutoCandidates candidates;
    std::optional<TEncoding> given;
    std::string encoding;
    bool decided_by_head;
  } cases[] = {
      {"given", kKoi8, {}, Windows1251Encoding(), "windows-1251", true},
      {"a byte order mark", "\xEF\xBB\xBF" + kKoi8, {}, std::nullopt, "utf-8", true},
      {"UTF-16 by its zero bytes", std::string("a\0b\0c\0d\0", 8), {}, std::nullopt, "utf-16le",
       true},
      {"valid UTF-8", Times(kUtf8, 200), {}, std::nullopt, "utf-8", false},
      {"empty", "", {}, std::nullopt, "utf-8", false},
      {"KOI8-R", Times(kKoi8, 200), {}, std::nullopt, "koi8-r", false},
      {"KOI8-R after 8 KiB of ASCII", Times("the quick brown fox\n", 400) + Times(kKoi8, 50), {},
       std::nullopt, "koi8-r", false},
      {"no UTF-8 to choose", Times(kUtf8, 20), no_utf8, std::nullopt, "windows-1251", false},
      {"no 8-bit encoding to fall back on", kKoi8, no_8bit, std::nullopt, "utf-8", true},
  };
  for (const auto& c : cases) {
    const TEncodingDecider head(c.given, c.candidates, c.bytes);
    EXPECT_EQ(head.Decided(), c.decided_by_head) << c.name;
    std::string first;
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096},
                                    std::size_t{1} << 20}) {
      const TDecision decision = Streamed(c.bytes, piece, c.candidates, c.given);
      EXPECT_EQ(decision.encoding.name, c.encoding) << c.name << ", pieces of " << piece;
      const std::string all = decision.encoding.name + " " + std::to_string(decision.confidence) +
                              " " + decision.runner_up + " " + decision.later;
      if (first.empty()) first = all;
      EXPECT_EQ(all, first) << c.name << ", pieces of " << piece;
    }
  }
}

// The file's strategy gives what the stream's gives: UTF-8 tried first,
// then the whole input fed again from its start.
TEST(EncodingDecider, CountingAgainDecidesAsTheStreamDoes) {
  const std::string bytes = Times("the quick brown fox\n", 400) + Times(kKoi8, 100);
  TEncodingDecider decider(std::nullopt, {}, bytes);
  EXPECT_TRUE(decider.Utf8Open());
  decider.RuleOutUtf8();
  EXPECT_FALSE(decider.Utf8Open());
  decider.Add(bytes);
  decider.Finish();
  const TDecision streamed = Streamed(bytes, 100);
  EXPECT_EQ(decider.Decision().encoding.name, streamed.encoding.name);
  EXPECT_EQ(decider.Decision().confidence, streamed.confidence);
}

// With UTF-8 ruled out, the decision is made once the detector settles,
// before the end, and the 8-bit choice is known even while UTF-8 is open
// once more than the head that waits for UTF-8 to fail came.
TEST(EncodingDecider, DecidedOnceTheDetectorSettles) {
  const std::string bytes = Times(kKoi8, 4000);
  ASSERT_GT(bytes.size(), std::size_t{64} << 10);
  TEncodingDecider open(std::nullopt, {}, bytes);
  open.Add(bytes);
  EXPECT_FALSE(open.Decided());
  ASSERT_TRUE(open.EightBitChoice().has_value());
  EXPECT_EQ(*open.EightBitChoice(), TCyrillicEncoding::Koi8R);
  open.RuleOutUtf8();
  EXPECT_TRUE(open.Decided());
  EXPECT_EQ(open.Decision().encoding.name, "koi8-r");
}

// The file's strategy for the 8-bit guess: fed until it settles, the rest
// checked by the census in stretches in any order, it names the later
// encoding the stream's strategy names, at the same byte.
TEST(EncodingDecider, CheckedByTheCensusFindsTheLaterEncodingOfAllFed) {
  const std::string cp866 =
      "\x8F\xA8\xE8\xE3 \xE2\xA5\xA1\xA5 \xA8\xA7 \xA4\xA5\xE0\xA5\xA2\xAD\xA8.\n";  // Пишу тебе из деревни.
  const std::string bytes = Times(kKoi8, 4000) + Times(cp866, 500);
  const TDecision streamed = Streamed(bytes, 4096);
  ASSERT_EQ(streamed.later, "cp866");
  EXPECT_EQ(streamed.later_at, kKoi8.size() * 4000);
  TEncodingDecider file(std::nullopt, {}, bytes);
  file.RuleOutUtf8();
  file.AddHeld(bytes);
  EXPECT_TRUE(file.Decided());
  for (std::size_t stretch = bytes.size() / 100000 + 1; stretch-- > 0;) {
    file.Counted(stretch * 100000, std::min(bytes.size(), (stretch + 1) * 100000));
  }
  file.Finish();
  EXPECT_EQ(file.Decision().encoding.name, "koi8-r");
  EXPECT_EQ(file.Decision().later, streamed.later);
  EXPECT_EQ(file.Decision().later_at, streamed.later_at);
}

// UTF-8 that turns invalid is UTF-8 with the 8-bit guess of the rest as
// `later` when what came before plainly was UTF-8, else ruled out.
TEST(EncodingDecider, Utf8ThatTurnsInvalidAfterPlainUtf8StaysUtf8) {
  const struct {
    const char* name;
    std::string before;
    bool utf8;
  } rows[] = {
      {"after UTF-8", Times(kUtf8, 20), true},
      {"after ASCII", Times("the quick brown fox\n", 400), false},
      {"after UTF-8, then 4 KiB of ASCII", Times(kUtf8, 20) + std::string(4096, '.'), false},
  };
  for (const auto& row : rows) {
    const std::string rest = Times(kKoi8, 50);
    const std::string bytes = row.before + rest;
    TEncodingDecider decider(std::nullopt, {}, bytes);
    EXPECT_EQ(decider.RuleOutUtf8(row.before.size(), row.before, rest), row.utf8) << row.name;
    EXPECT_EQ(decider.Decided(), row.utf8) << row.name;
    if (!row.utf8) decider.Add(bytes);
    decider.Finish();
    const TDecision decision = decider.Decision();
    // Else the detector's guess from the start, whatever it makes of the
    // UTF-8 read as 8-bit text.
    EXPECT_EQ(decision.encoding.name == "utf-8", row.utf8) << row.name;
    EXPECT_EQ(decision.later, row.utf8 ? "koi8-r" : "") << row.name;
    EXPECT_EQ(decision.later_at, row.utf8 ? row.before.size() : 0) << row.name;
  }
}

// UTF-8 cut off inside its last character is UTF-8 cut short, with no later
// encoding; a lead byte followed by more bytes is not cut off.
TEST(EncodingDecider, Utf8CutInsideItsLastCharacterHasNoLaterEncoding) {
  const std::string before = Times(kUtf8, 20);
  const struct {
    const char* name;
    std::string rest;
    bool later;
  } rows[] = {
      {"one byte of two", "\xD0", false},
      {"two bytes of three", "\xE2\x80", false},
      {"three bytes of four", "\xF0\x9F\x98", false},
      {"a lead byte, then a letter", "\xD0" + Times(kKoi8, 50), true},
      {"an overlong start", "\xE0\x80" + Times(kKoi8, 50), true},
  };
  for (const auto& row : rows) {
    TEncodingDecider decider(std::nullopt, {}, before + row.rest);
    EXPECT_TRUE(decider.RuleOutUtf8(before.size(), before, row.rest)) << row.name;
    decider.Finish();
    const TDecision decision = decider.Decision();
    EXPECT_EQ(decision.encoding.name, "utf-8") << row.name;
    EXPECT_EQ(decision.later.empty(), !row.later) << row.name;
  }
}

}  // namespace
}  // namespace ruseng::cli
