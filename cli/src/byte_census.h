// Counting input bytes at the speed of the census kernels: the bytes as they
// stand, Windows-1251 as the window would count it, UTF-8 through the UTF-8
// census, or both of the last two at once when the encoding is detected.
// Pieces of one input can be counted apart and their counts appended.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>

#include "decoder.h"
#include "ruseng/census.h"
#include "ruseng/utf8_census.h"

namespace ruseng::cli {

// How the bytes are read.
enum class TByteMode {
  AsIs,         // each byte one Windows-1251 character, line breaks as they stand
  Windows1251,  // line breaks as CR LF, 0x98 ill-formed ("?")
  Utf8,         // as the UTF-8 census counts it
  Auto,         // Windows-1251 and UTF-8 at once, until the input is not UTF-8
};

// The number of bytes of `bytes` equal to LF, CR and 0x98, and of CR LF pairs
// that lie wholly inside `bytes`.
struct TBreakCounts {
  std::uint64_t lf = 0;
  std::uint64_t cr = 0;
  std::uint64_t x98 = 0;
  std::uint64_t cr_lf = 0;
};
TBreakCounts CountBreaks(std::string_view bytes);

// What one reading of (a piece of) an input counted.
struct TReading {
  TCounts counts;
  std::uint64_t replaced = 0;  // characters that became "?"
  TIllFormedLog ill_formed;

  // Appends the reading of the piece that follows.
  void Append(const TReading& later);
};

// The readings of one piece. In Auto mode `utf8` holds only while
// `utf8_valid`, and `bytes` is the Windows-1251 reading.
struct TPieceCounts {
  TReading bytes;  // AsIs and Windows-1251
  TReading utf8;
  bool utf8_valid = true;

  void Append(const TPieceCounts& later);
};

// Counts a piece that arrives in parts cut anywhere. `offset` is where the
// piece starts in the input, for the ill-formed offsets. A piece must start
// where IsCut allows, so that counting it apart changes nothing. In Auto
// mode, `utf8_ruled_out` is shared by the pieces of one input: the first
// piece that finds ill-formed UTF-8 sets it and the others stop reading UTF-8.
class TPieceCounter {
 public:
  TPieceCounter(TByteMode mode, std::uint64_t offset, std::atomic<bool>* utf8_ruled_out);

  void Add(std::string_view bytes);
  TPieceCounts Finish();

 private:
  void AddWindows1251(std::string_view bytes);

  TByteMode mode_;
  std::uint64_t offset_;  // of the next byte
  std::uint64_t start_;
  std::atomic<bool>* utf8_ruled_out_;
  TPieceCounts counts_;
  std::optional<TUtf8Census> utf8_;
  bool after_cr_ = false;
};

// Bytes that can start a piece of UTF-8 input: ASCII, and lead bytes of
// characters that never combine with what precedes them or that are always
// ill-formed (C0-CB: U+0080-U+02FF; D0-D1: the basic Cyrillic
// U+0400-U+047F; E4-E9: CJK ideographs U+4000-U+9FFF; F5-FF). Such a byte
// ends any sequence under way, and no composition reaches across it; a
// combining mark (CC-CD) never starts a piece.
constexpr std::array<bool, 256> MakeUtf8CutTable() {
  std::array<bool, 256> table{};
  for (int b = 0; b < 256; ++b) {
    table[b] = b < 0x80 || (b >= 0xC0 && b <= 0xCB) || b == 0xD0 || b == 0xD1 ||
               (b >= 0xE4 && b <= 0xE9) || b >= 0xF5;
  }
  return table;
}
inline constexpr std::array<bool, 256> kUtf8CutTable = MakeUtf8CutTable();
static_assert(kUtf8CutTable['a'] && kUtf8CutTable[0xD0] && kUtf8CutTable[0xFF]);
static_assert(!kUtf8CutTable[0x80] && !kUtf8CutTable[0xCC] && !kUtf8CutTable[0xE1]);

// True when input read in `mode` may be cut between the bytes `before` and
// `at`: never inside CR LF, and for UTF-8 only before a byte of the table.
constexpr bool IsCut(TByteMode mode, unsigned char before, unsigned char at) {
  if (mode == TByteMode::AsIs) return true;
  if (before == '\r' && at == '\n') return false;
  return mode == TByteMode::Windows1251 || kUtf8CutTable[at];
}

}  // namespace ruseng::cli
