#include "decision.h"

#include "ruseng/encoding_regions.h"
#include "ruseng/utf8.h"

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
  if (!decided_) {
    if (utf8_open_ && unscored_.size() + piece.size() <= kUnscoredHead) {
      unscored_.append(piece);
    } else {
      ScoreUnscored();
      detector_.Add(piece);
    }
  }
  if (after_utf8_) after_utf8_->Add(piece);
}

void TEncodingDecider::ScoreUnscored() {
  if (unscored_.empty()) return;
  detector_.Add(unscored_);
  std::string().swap(unscored_);
}

void TEncodingDecider::RuleOutUtf8() {
  utf8_open_ = false;
  ScoreUnscored();
}

bool TEncodingDecider::RuleOutUtf8(std::uint64_t at, std::string_view before,
                                   std::string_view rest) {
  if (decided_ || !utf8_open_) return false;
  RuleOutUtf8();
  if (!ReadsAsUtf8(before.substr(before.size() - std::min(before.size(), kUtf8Evidence)))) {
    return false;
  }
  decided_ = Given(Utf8Encoding());
  // All that follows is one sequence cut off by the end of the input: UTF-8
  // cut short, not another encoding.
  if (!rest.empty() &&
      DecodeUtf8Sequence(reinterpret_cast<const unsigned char*>(rest.data()), rest.size())
              .length == 0) {
    return true;
  }
  decided_->later_at = at;
  after_utf8_.emplace(detector_.Candidates());
  after_utf8_->Add(rest);
  return true;
}

void TEncodingDecider::AddHeld(std::string_view input) {
  constexpr std::size_t kPart = std::size_t{64} << 10;
  std::size_t at = 0;
  for (; at < input.size() && !Decided(); at += kPart) Add(input.substr(at, kPart));
  held_ = input;
  // Settled before the end: the census checks the rest.
  checking_ = !decided_ && at < input.size() && !detector_.Later();
}

void TEncodingDecider::Counted(std::size_t from, std::size_t to) {
  if (!checking_) return;
  if (const auto later = detector_.LaterIn(held_, from, to)) {
    std::lock_guard lock(found_mutex_);
    if (!found_ || later->at < found_->at) found_ = later;
  }
}

void TEncodingDecider::Finish() {
  if (after_utf8_) {
    decided_->later = CyrillicEncodingName(after_utf8_->Guess().encoding);
    after_utf8_.reset();
  }
  if (decided_) return;
  decided_ = utf8_open_ ? Given(Utf8Encoding()) : Guessed(detector_);
  if (checking_) {
    // The detector was fed only part of the input: its last window fed
    // is not the input's last, and Counted() checked every window after.
    const auto later = detector_.Later() ? detector_.Later() : found_;
    decided_->later = later ? std::string(CyrillicEncodingName(later->encoding)) : std::string();
    decided_->later_at = later ? later->at : 0;
  }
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
