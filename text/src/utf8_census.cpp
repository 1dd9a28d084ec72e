#include "ruseng/utf8_census.h"

#include <QString>
#include <algorithm>
#include <cstring>

#include "ruseng/nfc_inert.h"
#include "ruseng/text_bridge.h"
#include "ruseng/utf8.h"
#include "utf8_kernel_list.h"

namespace ruseng {
namespace {

// Starters (combining class 0) that still compose with a preceding
// character, or whose decomposition starts with a non-starter.
bool ComposesBackward(char32_t c) {
  if ((c >= 0x1161 && c <= 0x1175) || (c >= 0x11A8 && c <= 0x11C2)) return true;  // Hangul V, T
  static constexpr char32_t kList[] = {
      0x09BE,  0x09D7,  0x0B3E,  0x0B56,  0x0B57,  0x0BBE,  0x0BD7,  0x0C56,  0x0CC2, 0x0CD5,
      0x0CD6,  0x0D3E,  0x0D57,  0x0DCF,  0x0DDF,  0x0F73,  0x0F75,  0x0F81,  0x102E, 0x1B35,
      0x11127, 0x1133E, 0x11357, 0x114B0, 0x114BA, 0x114BD, 0x115AF, 0x11930,
  };
  return std::find(std::begin(kList), std::end(kList), c) != std::end(kList);
}

// A run of characters that may compose is normalised as a whole up to this
// size; past it, it is cut before a starter that composes with nothing.
constexpr std::size_t kSegmentLimit = 4096;
// Cut regardless past this size, to keep memory bounded on a run of
// combining marks with no starter at all.
constexpr std::size_t kSegmentHardLimit = std::size_t{1} << 20;

// Length of the ASCII run at the start of [p, end).
std::size_t AsciiRunLength(const unsigned char* p, const unsigned char* end) {
  const unsigned char* q = p;
  while (end - q >= 8) {
    std::uint64_t word;
    std::memcpy(&word, q, 8);
    if (word & 0x8080808080808080ull) break;
    q += 8;
  }
  while (q < end && *q < 0x80) ++q;
  return static_cast<std::size_t>(q - p);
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
      const std::size_t run = AsciiRunLength(p + i, p + n);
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
    // with them: count them in bulk. Each CR, LF and CR LF is one break of
    // two bytes; a CR at the end of the bulk is a break of its own, and the
    // LF after it is skipped.
    Flush();
    skip_lf_ = false;
    const std::size_t bulk = size - 1;
    const std::string_view bytes(reinterpret_cast<const char*>(run), bulk);
    counts_ += CountText(bytes);
    if (std::memchr(run, '\r', bulk) == nullptr) {
      counts_.probel += static_cast<std::uint64_t>(std::count(bytes.begin(), bytes.end(), '\n'));
    } else {
      for (std::size_t k = 0; k < bulk; ++k) {
        if (run[k] == '\r') {
          if (k + 1 < bulk && run[k + 1] == '\n') {
            ++k;  // CR LF: two bytes counted, as it should be
          } else {
            ++counts_.probel;
          }
        } else if (run[k] == '\n') {
          ++counts_.probel;
        }
      }
      skip_lf_ = run[bulk - 1] == '\r';
    }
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
  if (segment_.empty() && has_held_) segment_ += held_;
  has_held_ = false;
  segment_ += c;
  // Tried once per kSegmentLimit code points: trying after each one would
  // scan a run without a place to cut over and over.
  if (segment_.size() % kSegmentLimit == 0) FlushSegmentPrefix();
}

void TUtf8Census::Flush() {
  if (!segment_.empty()) {
    CountComposed(segment_);
    segment_.clear();
  } else if (has_held_) {
    CountCodePoint(held_);
  }
  has_held_ = false;
}

void TUtf8Census::FlushSegmentPrefix() {
  // At most the last kSegmentLimit code points came since the last try, which
  // left none before them where a cut could be made.
  const std::size_t lowest = segment_.size() > kSegmentLimit ? segment_.size() - kSegmentLimit : 1;
  std::size_t cut = segment_.size() - 1;
  while (cut >= lowest &&
         (QChar::combiningClass(segment_[cut]) != 0 || ComposesBackward(segment_[cut]))) {
    --cut;
  }
  if (cut < lowest) cut = 0;
  if (cut == 0) {
    if (segment_.size() < kSegmentHardLimit) return;
    cut = segment_.size() - 1;
  }
  CountComposed(std::u32string_view(segment_).substr(0, cut));
  segment_.erase(0, cut);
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

void TUtf8Census::CountComposed(std::u32string_view segment) {
  // Built unit by unit: QString::fromUcs4 would drop a leading U+FEFF as a
  // byte order mark.
  QString decomposed;
  decomposed.reserve(static_cast<qsizetype>(segment.size()));
  for (const char32_t c : segment) {
    if (c < 0x10000) {
      decomposed += QChar(static_cast<char16_t>(c));
    } else {
      decomposed += QChar(QChar::highSurrogate(c));
      decomposed += QChar(QChar::lowSurrogate(c));
    }
  }
  const QString composed = decomposed.normalized(QString::NormalizationForm_C);
  const qsizetype n = composed.size();
  for (qsizetype i = 0; i < n; ++i) {
    char32_t c = composed[i].unicode();
    if (composed[i].isHighSurrogate() && i + 1 < n && composed[i + 1].isLowSurrogate()) {
      c = QChar::surrogateToUcs4(composed[i], composed[i + 1]);
      ++i;
    }
    CountCodePoint(c);
  }
}

}  // namespace ruseng
