// Where an input changes encoding part way: the regions it falls into, for
// counting each in its own encoding.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ruseng/cyrillic_detector.h"

namespace ruseng {

// True when `before`, the bytes (up to kUtf8Evidence bytes of them) just
// before an input's first ill-formed UTF-8 sequence, plainly are UTF-8: at
// least 8 sequences of two bytes or more, which 8-bit text seldom holds.
inline constexpr std::size_t kUtf8Evidence = 4096;
bool ReadsAsUtf8(std::string_view before);

struct TEncodingRegion {
  std::uint64_t at = 0;                       // where it starts in the input
  std::optional<TCyrillicEncoding> cyrillic;  // nothing: UTF-8
  friend bool operator==(const TEncodingRegion&, const TEncodingRegion&) = default;
};

// "utf-8", or the 8-bit encoding's name.
std::string_view RegionEncodingName(const TEncodingRegion& region);

// Fed an input's bytes in pieces cut anywhere, finds its regions. With UTF-8
// among the candidates the first region is UTF-8 up to the start of the line
// where UTF-8 stops being valid (none when what comes before is ASCII
// alone); from there each region is the 8-bit candidate TCyrillicDetector
// settles on, up to where a block plainly reads as another (its `later`),
// from which a new region is detected. The regions depend on the bytes
// alone, never on where they were cut.
class TEncodingRegions {
 public:
  TEncodingRegions(bool utf8, TCyrillicSet cyrillic);

  void Add(std::string_view bytes);
  // At the end of the input: the last stretch counts as it stands.
  void Finish();
  // The regions so far, in order, the first at 0. The encoding of the last
  // may change until Final() passes its start, and regions may follow.
  std::vector<TEncodingRegion> Regions() const;
  // Bytes before this offset are in regions that further bytes can no
  // longer change, or are ASCII bytes that read alike in either.
  std::uint64_t Final() const;

 private:
  void AddUtf8(std::string_view bytes);
  void AddEightBit(std::string_view bytes);
  // UTF-8 stops being valid at `ill`: the 8-bit region from the start of its line.
  void IllFormedAt(std::uint64_t ill);
  // A new 8-bit region from `at`, detected from `origin` on.
  void StartEightBit(std::uint64_t at, std::uint64_t origin);
  TCyrillicEncoding EightBitEncoding() const;

  TCyrillicSet cyrillic_;
  bool utf8_;                            // the current region is UTF-8
  std::vector<TEncodingRegion> closed_;  // the regions before the current one
  std::uint64_t region_at_ = 0;          // where the current one starts
  std::uint64_t offset_ = 0;             // of the next byte
  bool finished_ = false;
  // UTF-8: a sequence cut off at the end of the last piece, where the
  // current line starts, and whether the region has held anything but ASCII.
  std::string carry_;
  std::uint64_t line_at_ = 0;
  bool multibyte_ = false;
  // 8-bit: the detector fed from origin_ on, and the bytes from held_at_ on,
  // in which a region found later may start.
  std::optional<TCyrillicDetector> detector_;
  std::uint64_t origin_ = 0;
  std::string held_;
  std::uint64_t held_at_ = 0;
  // Unsettled for too long: the guess it had is kept to the end.
  std::optional<TCyrillicEncoding> fixed_;
};

}  // namespace ruseng
