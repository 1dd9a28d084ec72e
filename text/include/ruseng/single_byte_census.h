// The census of input in a single-byte encoding through tables of what each
// byte counts as, built once from the encoding's code points.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "ruseng/census.h"
#include "ruseng/ill_formed_log.h"

namespace ruseng {

// What each byte of a single-byte encoding counts as in the Text that
// TextFromUnicode would make of its character.
struct TSingleByteTable {
  enum TFlag : std::uint8_t {
    kReplaced = 1,   // no Windows-1251 form (or rejected): "?"
    kIllFormed = 2,  // rejected by the encoding's decoder
    kBreak = 4,      // ends a line: CR, LF, U+2028 or U+2029, counted as CR LF
    kCr = 8,
    kLf = 16,
  };
  TCharClass klass[256] = {};  // the class of its form; `znak` for "?"
  char text[256] = {};         // its form, "?" for none; unused for line breaks
  std::uint8_t flags[256] = {};

  // True when every byte below 0x80 stands for itself and every byte from
  // 0x80 up for a Cyrillic letter or a sign (a character with a form in
  // 80-FF, or none), the vector paths' case. The sets of those bytes are
  // then bitmaps: bit k of byte j stands for the byte 0x80 + 16 k + j.
  bool vector = false;
  std::uint8_t rus[16] = {};
  std::uint8_t replaced[16] = {};
  std::uint8_t ill_formed[16] = {};
  bool any_ill_formed = false;
  // Each byte's class as a bit (byte_codes.h in the census) with
  // kCodeReplaced and kCodeIllFormed, for the paths that look all 256 up.
  static constexpr std::uint8_t kCodeReplaced = 16, kCodeIllFormed = 32;
  std::uint8_t codes[256] = {};
};

// The table of an encoding whose bytes stand for `code_points` (U+FFFD for a
// byte its decoder rejects). Nothing when the text may be other than its own
// NFC form (a character that NFC changes or that composes with the one
// before it) or may start with U+FEFF, which a census drops as a byte order
// mark; such an encoding is decoded and counted as UTF-8.
std::shared_ptr<const TSingleByteTable> MakeSingleByteTable(
    const std::array<char32_t, 256>& code_points);

// What a vector path counted over whole blocks.
struct TSingleByteTally {
  TCounts counts;  // each byte by its class, each CR and LF as one `probel`
  std::uint64_t replaced = 0;
  std::uint64_t ill_formed = 0;
  // The sum over the bytes counted of (b == LF) xor (the byte before b == CR).
  std::uint64_t break_steps = 0;
};

// One way for the single-byte census to go through its input. Every path
// gives exactly the counts of the plain one for every input.
struct TSingleBytePath {
  std::string_view name;  // "scalar", "sse2", "avx2", "avx512"
  // Counts the longest prefix of data[0, size) made of whole vector blocks
  // into `tally` and returns its length; reads data[-1] for its CR. Only for
  // a table with `vector` set. Null where the plain loop counts all.
  std::size_t (*CountBlocks)(const unsigned char* data, std::size_t size,
                             const TSingleByteTable& table, TSingleByteTally& tally);
};

// The paths this CPU can run, the scalar one first and the fastest last.
std::span<const TSingleBytePath> SupportedSingleBytePaths();

// The path a census takes unless given one, chosen on first use: the one
// named like the census kernel (ActiveKernel(), which honours RUSENG_KERNEL).
const TSingleBytePath& ActiveSingleBytePath();

struct TSingleByteCensusSettings {
  // Where the input starts in a larger one, for the ill-formed offsets.
  std::uint64_t start_offset = 0;
  // When set, the Text counted is also appended here.
  TText* text = nullptr;
};

// Counts input in a single-byte encoding as the Text the window makes of it,
// as the UTF-8 census counts its characters: each line break as CR LF (CR LF
// itself being one), "?" for a character without a form, a rejected byte
// ill-formed and "?". The input may arrive in pieces cut anywhere.
class TSingleByteCensus {
 public:
  using TSettings = TSingleByteCensusSettings;

  explicit TSingleByteCensus(std::shared_ptr<const TSingleByteTable> table,
                             const TSettings& settings = {})
      : TSingleByteCensus(ActiveSingleBytePath(), std::move(table), settings) {}
  // Takes `path`, one of SupportedSingleBytePaths(), in place of the active one.
  TSingleByteCensus(const TSingleBytePath& path, std::shared_ptr<const TSingleByteTable> table,
                    const TSettings& settings = {})
      : path_(&path),
        table_(std::move(table)),
        text_(settings.text),
        offset_(settings.start_offset) {}

  void Add(std::string_view bytes);

  const TCounts& Counts() const { return counts_; }
  std::uint64_t Replaced() const { return replaced_; }
  const TIllFormedLog& IllFormedLog() const { return ill_formed_; }

 private:
  void AddPart(const unsigned char* p, std::size_t size);
  void AddPlain(const unsigned char* p, std::size_t from, std::size_t to);
  void LogIllFormed(const unsigned char* p, std::size_t from, std::size_t to);

  const TSingleBytePath* path_;
  std::shared_ptr<const TSingleByteTable> table_;
  TText* text_;
  TCounts counts_;
  std::uint64_t replaced_ = 0;
  TIllFormedLog ill_formed_;
  std::uint64_t offset_;  // of the next byte
  bool after_cr_ = false;
};

}  // namespace ruseng
