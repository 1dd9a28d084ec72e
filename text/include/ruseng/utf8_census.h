// The census of UTF-8 input, counted straight into the five classes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ruseng/census.h"
#include "ruseng/ill_formed_log.h"

namespace ruseng {

// One way for the UTF-8 census to go through its input. Every path gives
// exactly the counts of the plain one for every input.
struct TUtf8Path {
  std::string_view name;  // "scalar", "sse2", "avx2" or "avx512"
  // Counts a prefix of whole characters (ASCII and the well-formed NFC-inert
  // characters up to U+FFFF, with their line breaks and replacements) and
  // returns its length; the census decodes the character it stops before
  // one at a time. Null on the scalar path, which decodes all.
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
  struct TSettings {
    // Where the input starts in a larger one, for the ill-formed offsets.
    std::uint64_t start_offset = 0;
    // A U+FEFF that starts the input is a byte order mark, not text.
    bool drop_byte_order_mark = false;
    // When set, the Text counted is also appended here, in order, as it is
    // settled (a character that may yet compose waits for what follows).
    // Slower: every character is decoded one at a time.
    TText* text = nullptr;
  };

  TUtf8Census() : TUtf8Census(ActiveUtf8Path()) {}
  // Takes `path`, one of SupportedUtf8Paths(), in place of the active one.
  explicit TUtf8Census(const TUtf8Path& path) : path_(&path) {}
  explicit TUtf8Census(const TSettings& settings) : TUtf8Census(ActiveUtf8Path(), settings) {}
  TUtf8Census(const TUtf8Path& path, const TSettings& settings)
      : path_(&path),
        start_offset_(settings.start_offset),
        text_(settings.text),
        bom_pending_(settings.drop_byte_order_mark) {}

  void Add(std::string_view piece);
  // Counts what was held back; an unfinished sequence at the end is ill-formed.
  void Finish();

  const TCounts& Counts() const { return counts_; }
  // Characters that became "?": no Windows-1251 form, or ill-formed.
  std::uint64_t Replaced() const { return replaced_; }
  std::uint64_t IllFormed() const { return ill_formed_.Count(); }
  // The ill-formed sequences, at offsets from the start of the whole input.
  const TIllFormedLog& IllFormedLog() const { return ill_formed_; }

 private:
  // Counts what the vector path takes from p[0, size) and moves `at` past
  // it; returns the length the path took, which may end past the new `at`
  // when its last character is taken back.
  std::size_t AddBlocks(const unsigned char* p, std::size_t size, std::size_t& at);
  void AddAsciiRun(const unsigned char* run, std::size_t size);
  void AddCodePoint(char32_t c);
  void AddIllFormed(std::uint64_t offset);
  void Flush();
  void FlushSegmentPrefix();
  void CountCodePoint(char32_t c);
  void UncountCodePoint(char32_t c);
  void CountComposed(std::u16string_view segment);
  void CountLineBreak() {
    counts_.probel += 2;
    if (text_) *text_ += "\r\n";
  }

  const TUtf8Path* path_;
  TCounts counts_;
  std::uint64_t replaced_ = 0;
  TIllFormedLog ill_formed_;
  std::uint64_t start_offset_ = 0;
  TText* text_ = nullptr;
  bool bom_pending_ = false;

  std::uint64_t offset_ = 0;  // bytes of input consumed before the current piece
  unsigned char partial_[4] = {};
  std::size_t partial_size_ = 0;  // an unfinished sequence carried to the next piece

  // The last starter, held until the next code point shows that nothing will
  // compose with it, and the code points that may compose with it.
  char32_t held_ = 0;
  bool has_held_ = false;
  std::u16string segment_;         // in UTF-16, as the normaliser takes it
  std::size_t segment_tried_ = 0;  // units of segment_ already looked at for a cut
  std::u16string composed_;        // the composed segment, kept for its memory
  bool skip_lf_ = false;           // the previous code point was a CR
  // Tries of the vector path in a row that took nothing, up to a cap.
  static constexpr unsigned kMaxVectorMisses = 8;
  unsigned vector_misses_ = 0;
};

}  // namespace ruseng
