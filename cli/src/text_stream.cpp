#include "text_stream.h"

#include <QChar>
#include <QStringView>

#include "ruseng/text_bridge.h"

namespace ruseng::cli {

std::size_t SafeCut(std::u16string_view units, std::size_t from) {
  for (std::size_t i = units.size(); i-- > std::max<std::size_t>(from, 1);) {
    if (IsNfcInert(units[i]) && units[i - 1] != u'\r') return i;
  }
  return 0;
}

namespace {

// The last place before which `units` may be cut when no safe cut exists: a
// starter that is not the second half of a surrogate pair and not after a CR.
std::size_t ForcedCut(std::u16string_view units) {
  for (std::size_t i = units.size(); i-- > 1;) {
    const char16_t c = units[i];
    if (!QChar::isLowSurrogate(c) && QChar::combiningClass(c) == 0 && units[i - 1] != u'\r') {
      return i;
    }
  }
  std::size_t i = units.size() - 1;
  if (i > 0 && QChar::isLowSurrogate(units[i])) --i;
  return i;
}

}  // namespace

void TUnicodeStream::Emit(std::size_t units) {
  if (units == 0) return;
  // Converted in stretches that end at safe cuts: Qt's NFC takes time that
  // grows with the square of the length on text with many decompositions
  // (Hangul syllables, say).
  constexpr std::size_t kStretch = 4096;
  const std::u16string_view held(held_.data(), units);
  for (std::size_t done = 0; done < units;) {
    std::size_t end = units;
    if (units - done > kStretch) {
      end = done + SafeCut(held.substr(done, kStretch), 1);
      if (end == done) {
        end = done + kStretch;
        while (end < units && !(IsNfcInert(held[end]) && held[end - 1] != u'\r')) ++end;
      }
    }
    const TTextConversion converted = TextFromUnicode(QStringView(held.data() + done, end - done));
    tally_.replaced += converted.replaced;
    tally_.Add(converted.text);
    done = end;
  }
  held_.erase(0, units);
  scanned_ = 0;
}

void TUnicodeStream::Add(std::string_view bytes) {
  decoder_->Decode(bytes, held_);
  if (at_start_ && !held_.empty()) {
    at_start_ = false;
    if (held_.front() == 0xFEFF) held_.erase(0, 1);
  }
  std::size_t cut = SafeCut(held_, scanned_);
  if (cut == 0) {
    scanned_ = held_.size();
    if (held_.size() > kMaxHeld) cut = ForcedCut(held_);
  }
  Emit(cut);
}

void TUnicodeStream::Finish() {
  decoder_->Finish(held_);
  if (at_start_ && !held_.empty() && held_.front() == 0xFEFF) held_.erase(0, 1);
  at_start_ = false;
  Emit(held_.size());
  tally_.Finish();
}

void TWindows1251Stream::Add(std::string_view bytes) {
  text_.clear();
  text_.reserve(bytes.size() + bytes.size() / 8 + 16);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char ch = bytes[i];
    if (ch == '\n' && after_cr_) {
      after_cr_ = false;
      continue;
    }
    after_cr_ = ch == '\r';
    if (ch == '\r' || ch == '\n') {
      text_ += "\r\n";
    } else if (static_cast<unsigned char>(ch) == 0x98) {
      log_.Add(offset_ + i);
      ++tally_.replaced;
      text_ += '?';
    } else {
      text_ += ch;
    }
  }
  offset_ += bytes.size();
  tally_.Add(text_);
}

}  // namespace ruseng::cli
