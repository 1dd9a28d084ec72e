// The encoding decision of one input, made once for every way the input is
// read (a mapped file, a file read whole, a stream, a kept stream).
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "ruseng/cyrillic_detector.h"
#include "ruseng/encoding.h"

namespace ruseng::cli {

// The encodings the decision may choose from the input.
struct TAutoCandidates {
  bool utf8 = true;
  bool utf16le = true;
  bool utf16be = true;
  TCyrillicSet cyrillic = TCyrillicSet::All();
};

// The encoding chosen and how sure the choice is.
struct TDecision {
  TEncoding encoding;
  // From 0 to 1: 1 when the encoding was given, marked, shown by zero bytes
  // or valid UTF-8; else the detector's confidence. `weak` below 0.99 when
  // another candidate contested it, which `runner_up` names.
  double confidence = 1;
  bool weak = false;
  std::string runner_up = {};
  // A stretch after the choice that plainly reads as another encoding, and
  // where it starts (empty when there is none).
  std::string later = {};
  std::uint64_t later_at = 0;
};

// Decides the encoding of one input from its bytes:
//  1. the encoding given, else a byte order mark, else UTF-16 shown by the
//     zero bytes of the head, else the one encoding left when the
//     candidates allow neither UTF-8 nor an 8-bit encoding: all decided at
//     construction, from the head;
//  2. else UTF-8, when it is a candidate, for as long as the input is valid
//     UTF-8, and at once when there is no 8-bit candidate to fall back on;
//  3. else the 8-bit candidate TCyrillicDetector guesses from every byte of
//     the input.
// The decider does not check UTF-8 itself: the UTF-8 census that counts the
// same bytes does, and the caller tells RuleOutUtf8() when it meets an
// ill-formed sequence. Two strategies drive it: a file counts as UTF-8 first
// and, if that fails, rules UTF-8 out and feeds the whole input from its
// start; a stream feeds each piece as it comes while it counts UTF-8 and
// the 8-bit candidates at once.
//
// Promises: once Decided(), Decision().encoding never changes; the rest of
// Decision() (confidence, later) is final after Finish(). The decision
// depends on the bytes alone, never on how they were cut into pieces.
class TEncodingDecider {
 public:
  // `head`: the first kZeroBytesHead bytes of the input (fewer only when
  // the input is shorter).
  TEncodingDecider(const std::optional<TEncoding>& given, const TAutoCandidates& candidates,
                   std::string_view head);

  // The next bytes of the input, in order from its start, cut anywhere;
  // scored for the 8-bit candidates while they may still be chosen.
  // Ignored once the decision needs no more bytes.
  void Add(std::string_view piece);
  // The UTF-8 census of the input met an ill-formed sequence.
  void RuleOutUtf8();
  // The same, with where its first ill-formed sequence starts (`at`), the
  // bytes up to there (`before`, of which the last kUtf8Evidence count) and
  // those from there already fed (`rest`): when `before` plainly was UTF-8
  // (ReadsAsUtf8), the input mixes encodings and UTF-8 is decided at once,
  // with `later` the 8-bit guess of what follows `at`, at `at` (none when
  // `rest` is one sequence cut off by the end of the input). Returns true
  // then.
  bool RuleOutUtf8(std::uint64_t at, std::string_view before, std::string_view rest);
  // The file's strategy for the 8-bit guess, once UTF-8 is ruled out:
  // `input`, the whole input held in memory, is fed only until the detector
  // settles, and the census that then counts it tells Counted(from, to) of
  // each stretch counted, from any thread, which checks it for a later
  // encoding while its bytes are at hand (TCyrillicDetector::LaterIn).
  void AddHeld(std::string_view input);
  void Counted(std::size_t from, std::size_t to);
  // The input ended: UTF-8 when it was never ruled out, else the guess.
  void Finish();

  bool Decided() const;
  // Valid once Decided().
  TDecision Decision() const;

  // UTF-8 may still be chosen (and is not chosen yet).
  bool Utf8Open() const { return !decided_ && utf8_open_; }
  // The 8-bit candidate that will be chosen if UTF-8 is ruled out, once the
  // detector settled on it; nothing before. While UTF-8 is open the
  // detector scores nothing of the first 64 KiB: a short input that stays
  // UTF-8 never pays for the 8-bit guess.
  std::optional<TCyrillicEncoding> EightBitChoice() const;

 private:
  // The first bytes of the input are scored only once UTF-8 is ruled out
  // or more than this many came: most short UTF-8 streams never need the
  // 8-bit guess, whose scoring took more time than their census.
  static constexpr std::size_t kUnscoredHead = std::size_t{64} << 10;
  void ScoreUnscored();

  std::optional<TDecision> decided_;  // by the head, or at the end
  bool utf8_open_ = false;
  TCyrillicDetector detector_;
  std::string unscored_;  // fed while UTF-8 is open, not yet given to detector_
  // UTF-8 that turned invalid after plain UTF-8: the guess of what follows.
  std::optional<TCyrillicDetector> after_utf8_;
  // AddHeld: the input, and the first later encoding Counted() found.
  std::string_view held_;
  bool checking_ = false;
  std::mutex found_mutex_;
  std::optional<TCyrillicLater> found_;
};

}  // namespace ruseng::cli
