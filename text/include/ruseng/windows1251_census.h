// The census of Windows-1251 input, as the window counts it or as it stands.
#pragma once

#include <cstdint>
#include <string_view>

#include "ruseng/census.h"
#include "ruseng/ill_formed_log.h"
#include "ruseng/line_breaks.h"

namespace ruseng {

// Counts Windows-1251 bytes as the Text the window makes of them: each line
// break (CR LF, a lone CR, a lone LF) is CR LF, and the one undefined byte,
// 0x98, is ill-formed and counts as "?". With `as_is`, every byte counts as
// it stands. The input may arrive in pieces cut anywhere.
class TWindows1251Census {
 public:
  struct TSettings {
    bool as_is = false;
    // Where the input starts in a larger one, for the ill-formed offsets.
    std::uint64_t start_offset = 0;
    // When set, the Text counted is also appended here.
    TText* text = nullptr;
  };

  TWindows1251Census() = default;
  explicit TWindows1251Census(const TSettings& settings)
      : settings_(settings), offset_(settings.start_offset) {}

  void Add(std::string_view bytes);
  void Finish() {}

  const TCounts& Counts() const { return counts_; }
  std::uint64_t Replaced() const { return replaced_; }
  const TIllFormedLog& IllFormedLog() const { return ill_formed_; }

 private:
  void AddText(std::string_view bytes);

  TSettings settings_;
  TCounts counts_;
  std::uint64_t replaced_ = 0;
  TIllFormedLog ill_formed_;
  std::uint64_t offset_ = 0;  // of the next byte
  TLineBreaks breaks_;
};

// True when Windows-1251 input may be cut between the bytes `before` and
// `at` and the pieces counted apart: anywhere but inside CR LF.
constexpr bool IsWindows1251Cut(unsigned char before, unsigned char at) {
  return !IsCrLf(before, at);
}

}  // namespace ruseng
