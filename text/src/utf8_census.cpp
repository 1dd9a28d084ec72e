#include "ruseng/utf8_census.h"

#include <algorithm>
#include <cstring>

#include "breaks_kernel.h"
#include "ruseng/composition.h"
#include "ruseng/nfc_inert.h"
#include "ruseng/text_bridge.h"
#include "ruseng/utf8.h"
#include "utf8_kernel_list.h"

namespace ruseng {
namespace {

// Appends `c` to a stretch in UTF-16.
void AppendUtf16(char32_t c, std::u16string& out) {
  if (c < 0x10000) {
    out += static_cast<char16_t>(c);
  } else {
    out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
    out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
  }
}

}  // namespace

void TUtf8Census::Add(std::string_view piece) {
  const auto* p = reinterpret_cast<const unsigned char*>(piece.data());
  const std::size_t n = piece.size();
  std::size_t i = 0;
  // Only a sequence led by EF can be U+FEFF; AddCodePoint settles it.
  if (bom_pending_ && n > 0 && offset_ == 0 && partial_size_ == 0 && p[0] != 0xEF) {
    bom_pending_ = false;
  }

  if (partial_size_ > 0) {
    // Finish the sequence that the previous piece cut.
    const std::size_t take = std::min<std::size_t>(4 - partial_size_, n);
    unsigned char buffer[4];
    std::memcpy(buffer, partial_, partial_size_);
    std::memcpy(buffer + partial_size_, p, take);
    const TUtf8Step step = DecodeUtf8Sequence(buffer, partial_size_ + take);
    const std::size_t used = step.length;
    if (used == 0) {
      std::memcpy(partial_ + partial_size_, p, take);
      partial_size_ += take;
      offset_ += n;
      return;
    }
    const std::uint64_t start = offset_ - partial_size_;
    if (step.ill_formed) {
      AddIllFormed(start);
    } else {
      AddCodePoint(step.code_point);
    }
    i = used - partial_size_;  // the new piece's bytes that the sequence used
    partial_size_ = 0;
  }

  // Where the vector path may try again. It stops before a character it
  // does not take, which the decoder takes next; when it could take nothing
  // at all, it waits twice as long before each further try, so that text it
  // never takes costs few calls.
  std::size_t vector_from = i;
  const bool vector = path_->CountBlocks != nullptr && text_ == nullptr;
  while (i < n) {
    if (vector && i >= vector_from && n - i >= utf8_kernels::kMinInput && !bom_pending_) {
      const std::size_t from = i;
      const std::size_t stop = from + AddBlocks(p + from, n - from, i);
      if (i == n) break;
      vector_misses_ = stop > i ? 0 : std::min(vector_misses_ + 1, kMaxVectorMisses);
      vector_from = stop + (std::size_t{1} << vector_misses_);
    }
    if (p[i] < 0x80) {
      const std::size_t run = AsciiPrefixLength(p + i, n - i);
      AddAsciiRun(p + i, run);
      i += run;
      continue;
    }
    const TUtf8Step step = DecodeUtf8Sequence(p + i, n - i);
    const std::size_t used = step.length;
    if (used == 0) {
      partial_size_ = n - i;
      std::memcpy(partial_, p + i, partial_size_);
      break;
    }
    if (step.ill_formed) {
      AddIllFormed(offset_ + i);
    } else {
      AddCodePoint(step.code_point);
    }
    i += used;
  }
  offset_ += n;
}

void TUtf8Census::Finish() {
  if (partial_size_ > 0) {
    AddIllFormed(offset_ - partial_size_);
    partial_size_ = 0;
  }
  Flush();
  skip_lf_ = false;
}

// The block routine counts whole characters. A last character that what
// follows might compose with is taken back, for the decoder to hold.
std::size_t TUtf8Census::AddBlocks(const unsigned char* p, std::size_t size, std::size_t& at) {
  TCounts counts;
  std::uint64_t replaced = 0;
  const std::size_t stop = path_->CountBlocks(p, size, skip_lf_, counts, replaced);
  if (stop == 0) return 0;
  std::size_t end = stop;
  // What the routine took starts with a character that composes with
  // nothing before it.
  Flush();
  counts_ += counts;
  replaced_ += replaced;
  if (!(end < size && kUtf8CutTable[p[end]])) {
    std::size_t last = end - 1;
    while (last > 0 && (p[last] & 0xC0) == 0x80) --last;
    const TUtf8Step step = DecodeUtf8Sequence(p + last, end - last);
    if (!IsLineBreak(step.code_point)) {
      UncountCodePoint(step.code_point);
      end = last;
    }
  }
  skip_lf_ = end > 0 && p[end - 1] == '\r';
  at += end;
  return stop;
}

void TUtf8Census::AddAsciiRun(const unsigned char* run, std::size_t size) {
  if (skip_lf_ && run[0] == '\n') {
    skip_lf_ = false;
    ++run;
    if (--size == 0) return;
  }
  if (text_) {
    for (std::size_t k = 0; k < size; ++k) AddCodePoint(run[k]);
    return;
  }
  if (size >= 2) {
    // All but the last character are followed by ASCII, so nothing composes
    // with them: count them in bulk. Each line break is two bytes, where
    // CountText counted each CR and LF once; a CR at the end of the bulk is a
    // break of its own, and the LF after it is skipped.
    Flush();
    skip_lf_ = false;
    const std::size_t bulk = size - 1;
    const std::string_view bytes(reinterpret_cast<const char*>(run), bulk);
    counts_ += CountText(bytes);
    const breaks::TBreakCounts found = breaks::CountBreaks(bytes);
    TLineBreaks line_breaks;
    counts_.probel +=
        2 * line_breaks.CountFrom(found.lf, found.cr, found.cr_lf, bytes) - (found.lf + found.cr);
    skip_lf_ = line_breaks.AfterCr();
    run += bulk;
  }
  AddCodePoint(run[0]);
}

void TUtf8Census::AddIllFormed(std::uint64_t offset) {
  ill_formed_.Add(start_offset_ + offset);
  AddCodePoint(0xFFFD);
}

void TUtf8Census::AddCodePoint(char32_t c) {
  if (bom_pending_) {
    bom_pending_ = false;
    if (c == 0xFEFF) return;
  }
  if (skip_lf_) {
    skip_lf_ = false;
    if (c == U'\n') return;
  }
  if (IsLineBreak(c)) {
    Flush();
    CountLineBreak();
    skip_lf_ = c == U'\r';
    return;
  }
  if (IsNfcInert(c)) {
    Flush();
    held_ = c;
    has_held_ = true;
    return;
  }
  if (segment_.empty() && has_held_) AppendUtf16(held_, segment_);
  has_held_ = false;
  AppendUtf16(c, segment_);
  // Tried once per kStretchLimit units: trying after each one would scan a
  // run without a place to cut over and over.
  if (segment_.size() >= segment_tried_ + kStretchLimit) FlushSegmentPrefix();
}

void TUtf8Census::Flush() {
  if (!segment_.empty()) {
    CountComposed(segment_);
    segment_.clear();
    segment_tried_ = 0;
  } else if (has_held_) {
    CountCodePoint(held_);
  }
  has_held_ = false;
}

void TUtf8Census::FlushSegmentPrefix() {
  // The units up to segment_tried_ were looked at before and hold no cut
  // but the one at the start.
  const std::size_t lowest = std::max<std::size_t>(segment_tried_, 1);
  std::size_t cut = segment_.size();
  while (--cut >= lowest) {
    const char16_t unit = segment_[cut];
    if ((unit & 0xFC00) == 0xDC00 && (segment_[cut - 1] & 0xFC00) == 0xD800) continue;
    char32_t c = unit;
    if ((unit & 0xFC00) == 0xD800 && cut + 1 < segment_.size()) {
      c = 0x10000 + ((c - 0xD800) << 10) + (segment_[cut + 1] - 0xDC00u);
    }
    if (IsCompositionCut(c)) break;
  }
  if (cut < lowest) {
    segment_tried_ = segment_.size();
    if (segment_.size() < kStretchHardLimit) return;
    cut = segment_.size();  // regardless
  }
  CountComposed(std::u16string_view(segment_).substr(0, cut));
  segment_.erase(0, cut);
  segment_tried_ = segment_.size();
}

void TUtf8Census::CountCodePoint(char32_t c) {
  const auto byte = Windows1251FromCodePoint(c);
  if (byte) {
    ++counts_[kCharClassTable[*byte]];
  } else {
    ++counts_.znak;  // "?"
    ++replaced_;
  }
  if (text_) *text_ += byte ? static_cast<char>(*byte) : '?';
}

void TUtf8Census::UncountCodePoint(char32_t c) {
  if (const auto byte = Windows1251FromCodePoint(c)) {
    --counts_[kCharClassTable[*byte]];
  } else {
    --counts_.znak;
    --replaced_;
  }
}

void TUtf8Census::CountComposed(std::u16string_view segment) {
  composed_.clear();
  AppendComposed(segment, composed_);
  const std::size_t n = composed_.size();
  for (std::size_t i = 0; i < n; ++i) {
    char32_t c = composed_[i];
    if ((c & 0xFC00) == 0xD800 && i + 1 < n && (composed_[i + 1] & 0xFC00) == 0xDC00) {
      c = 0x10000 + ((c - 0xD800) << 10) + (composed_[i + 1] - 0xDC00u);
      ++i;
    }
    CountCodePoint(c);
  }
}

}  // namespace ruseng
