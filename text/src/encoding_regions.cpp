#include "ruseng/encoding_regions.h"

#include <algorithm>

#include "ruseng/utf8.h"

namespace ruseng {
namespace {

constexpr std::size_t kUtf8Sequences = 8;
// A line longer than this counts as starting this many bytes before its
// ill-formed sequence, so that what is held stays bounded.
constexpr std::uint64_t kMaxLine = std::uint64_t{1} << 16;
// An 8-bit region whose guess has not settled after this many bytes keeps
// the guess it has, so that what is held stays bounded.
constexpr std::uint64_t kMaxUnsettled = std::uint64_t{16} << 20;

constexpr bool IsLineEnd(unsigned char byte) { return byte == '\n' || byte == '\r'; }

}  // namespace

bool ReadsAsUtf8(std::string_view before) {
  const auto* p = reinterpret_cast<const unsigned char*>(before.data());
  std::size_t sequences = 0;
  // The first bytes may be the rest of a sequence begun before.
  std::size_t at = Utf8SequenceBoundary(before, 0);
  while (at < before.size()) {
    const TUtf8Step step = DecodeUtf8Sequence(p + at, before.size() - at);
    if (step.length == 0 || step.ill_formed) return false;
    if (step.length > 1 && ++sequences >= kUtf8Sequences) return true;
    at += step.length;
  }
  return false;
}

std::string_view RegionEncodingName(const TEncodingRegion& region) {
  return region.cyrillic ? CyrillicEncodingName(*region.cyrillic) : "utf-8";
}

TEncodingRegions::TEncodingRegions(bool utf8, TCyrillicSet cyrillic)
    : cyrillic_(cyrillic), utf8_(utf8 || cyrillic.Empty()) {
  if (!utf8_) StartEightBit(0, 0);
}

void TEncodingRegions::Add(std::string_view bytes) {
  if (utf8_) {
    AddUtf8(bytes);
  } else {
    AddEightBit(bytes);
  }
}

void TEncodingRegions::AddUtf8(std::string_view bytes) {
  const std::uint64_t piece_at = offset_;
  if (cyrillic_.Empty()) {
    // UTF-8 is all there is, ill-formed or not.
    offset_ += bytes.size();
    line_at_ = offset_;
    return;
  }
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t at = 0;
  if (!carry_.empty()) {
    // The sequence cut off last time, completed from this piece.
    std::string joined = carry_;
    joined.append(bytes.substr(0, 4 - carry_.size()));
    const TUtf8Step step =
        DecodeUtf8Sequence(reinterpret_cast<const unsigned char*>(joined.data()), joined.size());
    if (step.length == 0) {
      carry_ = joined;
      offset_ += bytes.size();
      return;
    }
    if (step.ill_formed) {
      const std::string carried = std::move(carry_);
      carry_.clear();
      IllFormedAt(piece_at - carried.size());
      AddEightBit(carried);
      AddEightBit(bytes);
      return;
    }
    multibyte_ = true;
    at = step.length - carry_.size();
    carry_.clear();
  }
  while (at < bytes.size()) {
    if (p[at] < 0x80) {
      // A stretch of ASCII: only its last line end matters.
      std::size_t end = at;
      while (end < bytes.size() && p[end] < 0x80) ++end;
      for (std::size_t k = end; k > at; --k) {
        if (IsLineEnd(p[k - 1])) {
          line_at_ = piece_at + k;
          break;
        }
      }
      at = end;
      continue;
    }
    const TUtf8Step step = DecodeUtf8Sequence(p + at, bytes.size() - at);
    if (step.length == 0) {
      carry_.assign(bytes.substr(at));
      break;
    }
    if (step.ill_formed) {
      IllFormedAt(piece_at + at);
      AddEightBit(bytes.substr(at));
      return;
    }
    multibyte_ = true;
    at += step.length;
  }
  offset_ = piece_at + bytes.size();
}

void TEncodingRegions::IllFormedAt(std::uint64_t ill) {
  // Before any sequence of two bytes or more the region is ASCII, which
  // reads alike in the 8-bit encoding: the 8-bit region takes its place.
  std::uint64_t start = region_at_;
  if (multibyte_) start = std::max({region_at_, line_at_, ill > kMaxLine ? ill - kMaxLine : 0});
  if (start > region_at_) closed_.push_back({region_at_, std::nullopt});
  utf8_ = false;
  offset_ = ill;
  StartEightBit(start, ill);
}

void TEncodingRegions::StartEightBit(std::uint64_t at, std::uint64_t origin) {
  region_at_ = at;
  origin_ = origin;
  detector_.emplace(cyrillic_);
  fixed_.reset();
}

void TEncodingRegions::AddEightBit(std::string_view bytes) {
  const std::uint64_t piece_at = offset_;
  offset_ += bytes.size();
  if (fixed_) return;
  if (held_.empty()) held_at_ = piece_at;
  held_.append(bytes);
  detector_->Add(bytes);
  for (;;) {
    const std::optional<TCyrillicLater> later = detector_->Later();
    if (!later) break;
    const std::uint64_t at = origin_ + later->at;
    if (at <= region_at_) break;
    closed_.push_back({region_at_, detector_->Guess().encoding});
    StartEightBit(at, at);
    detector_->Add(std::string_view(held_).substr(static_cast<std::size_t>(at - held_at_)));
  }
  if (!detector_->Settled() && offset_ - origin_ > kMaxUnsettled) {
    fixed_ = detector_->Guess().encoding;
    held_.clear();
    return;
  }
  // What no region found later can start within goes.
  const std::uint64_t final_at = Final();
  if (final_at - held_at_ > held_.size() / 2 + 4096) {
    held_.erase(0, static_cast<std::size_t>(final_at - held_at_));
    held_at_ = final_at;
  }
}

void TEncodingRegions::Finish() {
  if (finished_) return;
  if (utf8_ && !carry_.empty()) {
    // A sequence cut off by the end: UTF-8 cut short after UTF-8 text, which
    // its region counts as one ill-formed sequence; after ASCII alone, the
    // 8-bit text that a lone high byte more likely is.
    const std::string carried = std::move(carry_);
    carry_.clear();
    if (!multibyte_) {
      IllFormedAt(offset_ - carried.size());
      AddEightBit(carried);
    }
  }
  // The last window counts as it stands.
  while (!utf8_ && !fixed_) {
    const TCyrillicGuess guess = detector_->Guess();
    if (!guess.later || origin_ + guess.later_at <= region_at_) break;
    const std::uint64_t at = origin_ + guess.later_at;
    closed_.push_back({region_at_, guess.encoding});
    StartEightBit(at, at);
    detector_->Add(std::string_view(held_).substr(static_cast<std::size_t>(at - held_at_)));
  }
  finished_ = true;
}

TCyrillicEncoding TEncodingRegions::EightBitEncoding() const {
  return fixed_ ? *fixed_ : detector_->Guess().encoding;
}

std::vector<TEncodingRegion> TEncodingRegions::Regions() const {
  std::vector<TEncodingRegion> regions = closed_;
  regions.push_back({region_at_, utf8_ ? std::nullopt : std::optional(EightBitEncoding())});
  return regions;
}

std::uint64_t TEncodingRegions::Final() const {
  if (finished_ || fixed_) return offset_;
  if (utf8_) {
    const std::uint64_t carry_at = offset_ - carry_.size();
    return std::min(carry_at, std::max(line_at_, carry_at > kMaxLine ? carry_at - kMaxLine : 0));
  }
  if (!detector_->Settled()) return region_at_;
  return std::max(region_at_, origin_ + detector_->LaterFrom());
}

}  // namespace ruseng
