#include "decision.h"

namespace ruseng::cli {
namespace {

// Below this confidence a guess is weak, and the report says so.
constexpr double kWeakConfidence = 0.99;

TDecision Given(const TEncoding& encoding) { return {.encoding = encoding}; }

// The 8-bit encoding the detector guesses from what it was fed.
TDecision Guessed(const TCyrillicDetector& detector) {
  const TCyrillicGuess guess = detector.Guess();
  TDecision decision{.encoding = EncodingOf(guess.encoding), .confidence = guess.confidence};
  decision.weak = guess.contested && guess.confidence < kWeakConfidence;
  if (guess.runner_up) decision.runner_up = CyrillicEncodingName(*guess.runner_up);
  if (guess.later) {
    decision.later = CyrillicEncodingName(*guess.later);
    decision.later_at = guess.later_at;
  }
  return decision;
}

// What the head decides alone.
std::optional<TDecision> HeadDecision(const std::optional<TEncoding>& given,
                                      const TAutoCandidates& candidates, std::string_view head) {
  if (given) return Given(*given);
  if (auto marked = EncodingOfByteOrderMark(head)) return Given(*marked);
  if (auto shown = EncodingOfZeroBytes(head)) {
    if (shown->name == "utf-16le" ? candidates.utf16le : candidates.utf16be) return Given(*shown);
  }
  if (!candidates.utf8 && candidates.cyrillic.Empty()) {
    return Given(*EncodingNamed(candidates.utf16le ? "utf-16le" : "utf-16be"));
  }
  // With no 8-bit candidate, input that is not valid UTF-8 is counted as
  // UTF-8 all the same.
  if (candidates.cyrillic.Empty()) return Given(Utf8Encoding());
  return std::nullopt;
}

}  // namespace

TEncodingDecider::TEncodingDecider(const std::optional<TEncoding>& given,
                                   const TAutoCandidates& candidates, std::string_view head)
    : decided_(HeadDecision(given, candidates, head.substr(0, kZeroBytesHead))),
      utf8_open_(candidates.utf8),
      detector_(candidates.cyrillic) {}

void TEncodingDecider::Add(std::string_view piece) {
  if (!decided_) detector_.Add(piece);
}

void TEncodingDecider::RuleOutUtf8() { utf8_open_ = false; }

void TEncodingDecider::Finish() {
  if (!decided_) decided_ = utf8_open_ ? Given(Utf8Encoding()) : Guessed(detector_);
}

bool TEncodingDecider::Decided() const {
  return decided_ || (!utf8_open_ && detector_.Settled());
}

TDecision TEncodingDecider::Decision() const { return decided_ ? *decided_ : Guessed(detector_); }

std::optional<TCyrillicEncoding> TEncodingDecider::EightBitChoice() const {
  if (decided_ || !detector_.Settled()) return std::nullopt;
  return detector_.Guess().encoding;
}

}  // namespace ruseng::cli
