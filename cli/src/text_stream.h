// Streams that turn input pieces into the Text the window would count, and
// count it piece by piece.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "decoder.h"
#include "mixed_words.h"
#include "ruseng/census.h"
#include "ruseng/nfc_inert.h"

namespace ruseng::cli {

// What the census of one input has seen so far.
struct TTally {
  TCensus census;
  std::uint64_t replaced = 0;  // characters with no Windows-1251 form, ill-formed ones too
  std::optional<TMixedWordScanner> mixed;

  void Add(std::string_view text) {
    census.Add(text);
    if (mixed) mixed->Add(text);
  }
  void Finish() {
    if (mixed) mixed->Finish();
  }
};

// The largest i in [max(from, 1), units.size()) such that units can be cut
// before i: units[i] is NFC-inert and units[i - 1] is not a CR (which
// may yet be followed by LF). 0 when there is none.
std::size_t SafeCut(std::u16string_view units, std::size_t from);

// Decoded input → Text, as the window's memo hands it to the census: NFC,
// line breaks to CR LF, "?" for each character with no Windows-1251 form.
// A leading U+FEFF (byte order mark) is dropped.
class TUnicodeStream {
 public:
  // A tail with no safe cut is held up to this many UTF-16 units; beyond
  // that it is cut before its last starter, which can differ from the
  // whole-text NFC only inside such a run of marks and rare scripts.
  static constexpr std::size_t kMaxHeld = std::size_t{1} << 20;

  TUnicodeStream(std::unique_ptr<TDecoder> decoder, TTally& tally)
      : decoder_(std::move(decoder)), tally_(tally) {}

  void Add(std::string_view bytes);
  void Finish();
  const TIllFormedLog& Log() const { return decoder_->Log(); }

 private:
  void Emit(std::size_t units);

  std::unique_ptr<TDecoder> decoder_;
  TTally& tally_;
  std::u16string held_;      // decoded, not yet counted
  std::size_t scanned_ = 0;  // held_[1, scanned_) has no safe cut
  bool at_start_ = true;
};

// Windows-1251 bytes → Text: line breaks to CR LF, the undefined byte 0x98
// ill-formed ("?"). Equal to decoding and going through TUnicodeStream, since
// every Windows-1251 character is unchanged by NFC.
class TWindows1251Stream {
 public:
  explicit TWindows1251Stream(TTally& tally) : tally_(tally) {}

  void Add(std::string_view bytes);
  void Finish() { tally_.Finish(); }
  const TIllFormedLog& Log() const { return log_; }

 private:
  TTally& tally_;
  TIllFormedLog log_;
  std::string text_;
  std::uint64_t offset_ = 0;
  bool after_cr_ = false;
};

}  // namespace ruseng::cli
