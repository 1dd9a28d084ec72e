#include "byte_census.h"

#include <algorithm>
#include <cstring>

#include "breaks_kernel.h"
#include "ruseng/kernels.h"

namespace ruseng::cli {

TBreakCounts CountBreaks(std::string_view bytes) {
  // The AVX2 build of the same loop when the census runs its AVX2 kernel, so
  // that RUSENG_KERNEL forces the plain one for both.
  static const auto count = [] {
#ifdef RUSENG_CLI_AVX2
    if (ActiveKernel().name == "avx2") return &CountBreaksAvx2;
#endif
    return &CountBreaksPortable;
  }();
  return count(bytes);
}

void TReading::Append(const TReading& later) {
  counts += later.counts;
  replaced += later.replaced;
  ill_formed.Append(later.ill_formed);
}

void TPieceCounts::Append(const TPieceCounts& later) {
  bytes.Append(later.bytes);
  utf8_valid = utf8_valid && later.utf8_valid;
  if (utf8_valid) utf8.Append(later.utf8);
}

TPieceCounter::TPieceCounter(TByteMode mode, std::uint64_t offset,
                             std::atomic<bool>* utf8_ruled_out)
    : mode_(mode), offset_(offset), start_(offset), utf8_ruled_out_(utf8_ruled_out) {
  if (mode == TByteMode::Utf8) utf8_.emplace(TUtf8Census::TSettings{.start_offset = offset});
  if (mode == TByteMode::Auto) {
    counts_.utf8_valid = !utf8_ruled_out_->load(std::memory_order_relaxed);
    if (counts_.utf8_valid) utf8_.emplace(TUtf8Census::TSettings{.start_offset = offset});
  }
}

void TPieceCounter::Add(std::string_view bytes) {
  // Parts small enough to stay in the cache between the passes over them.
  constexpr std::size_t kPart = std::size_t{64} << 10;
  while (!bytes.empty()) {
    const std::string_view part = bytes.substr(0, kPart);
    bytes.remove_prefix(part.size());
    switch (mode_) {
      case TByteMode::AsIs:
        counts_.bytes.counts += CountText(part);
        break;
      case TByteMode::Windows1251:
        AddWindows1251(part);
        break;
      case TByteMode::Utf8:
        utf8_->Add(part);
        break;
      case TByteMode::Auto:
        if (utf8_) {
          if (utf8_ruled_out_->load(std::memory_order_relaxed)) {
            utf8_.reset();
            counts_.utf8_valid = false;
          } else {
            utf8_->Add(part);
            if (utf8_->IllFormed() > 0) {
              utf8_ruled_out_->store(true, std::memory_order_relaxed);
              utf8_.reset();
              counts_.utf8_valid = false;
            }
          }
        }
        AddWindows1251(part);
        break;
    }
    offset_ += part.size();
  }
}

void TPieceCounter::AddWindows1251(std::string_view bytes) {
  TReading& reading = counts_.bytes;
  reading.counts += CountText(bytes);
  // Every line break counts as the two bytes of CR LF: a lone CR or LF one
  // more than it has. A CR at the end of a part was taken for a lone one; if
  // this part starts with its LF, that is taken back.
  const TBreakCounts breaks = CountBreaks(bytes);
  std::int64_t extra = static_cast<std::int64_t>(breaks.lf + breaks.cr - 2 * breaks.cr_lf);
  if (after_cr_ && bytes.front() == '\n') extra -= 2;
  after_cr_ = bytes.back() == '\r';
  reading.counts.probel += static_cast<std::uint64_t>(extra);  // modulo 2^64: never below 0 in all

  // 0x98 reads as "?", which counts as the sign it was counted as.
  if (breaks.x98 > 0) {
    reading.replaced += breaks.x98;
    std::uint64_t logged = 0;
    const char* at = bytes.data();
    const char* const end = bytes.data() + bytes.size();
    for (; logged < breaks.x98 && !reading.ill_formed.Full(); ++logged, ++at) {
      at = static_cast<const char*>(std::memchr(at, 0x98, static_cast<std::size_t>(end - at)));
      reading.ill_formed.Add(offset_ + static_cast<std::uint64_t>(at - bytes.data()));
    }
    reading.ill_formed.AddUnkept(breaks.x98 - logged);
  }
}

TPieceCounts TPieceCounter::Finish() {
  if (utf8_) {
    utf8_->Finish();
    if (mode_ == TByteMode::Auto && utf8_->IllFormed() > 0) {
      utf8_ruled_out_->store(true, std::memory_order_relaxed);
      counts_.utf8_valid = false;
    } else {
      counts_.utf8.counts = utf8_->Counts();
      counts_.utf8.replaced = utf8_->Replaced();
      counts_.utf8.ill_formed = utf8_->IllFormedLog();
    }
    utf8_.reset();
  }
  return counts_;
}

}  // namespace ruseng::cli
