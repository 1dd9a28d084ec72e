// The census of UTF-8 input, counted straight into the five classes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ruseng/census.h"

namespace ruseng {

// One way for the UTF-8 census to go through its input. Every path gives
// exactly the counts of the plain one for every input.
struct TUtf8Path {
  std::string_view name;  // "scalar", "sse2" or "avx2"
  // Counts a prefix of whole 64-byte blocks of ASCII and two-byte
  // U+0400-U+047F characters and returns its length; the census decodes the
  // rest one character at a time. Null on the scalar path, which decodes all.
  std::size_t (*CountBlocks)(const unsigned char* data, std::size_t size, bool after_cr,
                             TCounts& counts, std::uint64_t& replaced);
};

// The paths this CPU can run, the scalar one first and the fastest last.
std::span<const TUtf8Path> SupportedUtf8Paths();

// The path a default-constructed TUtf8Census takes, chosen on first use: the
// one named like the census kernel (ActiveKernel(), which honours
// RUSENG_KERNEL), otherwise the fastest supported one.
const TUtf8Path& ActiveUtf8Path();

// Counts UTF-8 input as the Text that TextFromUnicode would make of it:
// line breaks as CR LF, characters composed (NFC), "?" for each character
// without a Windows-1251 form and for each maximal ill-formed subsequence.
// The input may arrive in pieces cut anywhere; call Finish() after the last.
class TUtf8Census {
 public:
  static constexpr std::size_t kMaxIllFormedOffsets = 16;

  TUtf8Census() : TUtf8Census(ActiveUtf8Path()) {}
  // Takes `path`, one of SupportedUtf8Paths(), in place of the active one.
  explicit TUtf8Census(const TUtf8Path& path) : path_(&path) {}

  void Add(std::string_view piece);
  // Counts what was held back; an unfinished sequence at the end is ill-formed.
  void Finish();

  const TCounts& Counts() const { return counts_; }
  // Characters that became "?": no Windows-1251 form, or ill-formed.
  std::uint64_t Replaced() const { return replaced_; }
  std::uint64_t IllFormed() const { return ill_formed_; }
  // Byte offsets of the first kMaxIllFormedOffsets ill-formed sequences.
  const std::vector<std::uint64_t>& IllFormedOffsets() const { return ill_formed_offsets_; }

 private:
  std::size_t AddBlocks(const unsigned char* p, std::size_t size);
  void AddAsciiRun(const unsigned char* run, std::size_t size);
  void AddCodePoint(char32_t c);
  void AddIllFormed(std::uint64_t offset);
  void Flush();
  void FlushSegmentPrefix();
  void CountCodePoint(char32_t c);
  void UncountCodePoint(char32_t c);
  void CountComposed(std::u32string_view segment);
  void CountLineBreak() { counts_.probel += 2; }

  const TUtf8Path* path_;
  TCounts counts_;
  std::uint64_t replaced_ = 0;
  std::uint64_t ill_formed_ = 0;
  std::vector<std::uint64_t> ill_formed_offsets_;

  std::uint64_t offset_ = 0;  // bytes of input consumed before the current piece
  unsigned char partial_[4] = {};
  std::size_t partial_size_ = 0;  // an unfinished sequence carried to the next piece

  // The last starter, held until the next code point shows that nothing will
  // compose with it, and the code points that may compose with it.
  char32_t held_ = 0;
  bool has_held_ = false;
  std::u32string segment_;
  bool skip_lf_ = false;  // the previous code point was a CR
};

}  // namespace ruseng
