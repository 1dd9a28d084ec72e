// Which 8-bit encoding a Russian text is in: Windows-1251, KOI8-R, CP866,
// ISO-8859-5 or Mac Cyrillic, told by how Russian the text reads in each.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ruseng/encoding.h"

namespace ruseng {

enum class TCyrillicEncoding : std::uint8_t { Windows1251, Koi8R, Cp866, Iso88595, MacCyrillic };
inline constexpr std::size_t kCyrillicEncodings = 5;

// "windows-1251", "koi8-r", "cp866", "iso-8859-5", "mac-cyrillic": the names
// the census reports.
std::string_view CyrillicEncodingName(TCyrillicEncoding encoding);
// The encoding named (case-insensitive; "cp1251", "KOI8R", "ibm866" too), or nothing.
std::optional<TCyrillicEncoding> CyrillicEncodingNamed(std::string_view name);
// The encoding to count with.
TEncoding EncodingOf(TCyrillicEncoding encoding);

// A set of the encodings, as bits 1 << encoding.
class TCyrillicSet {
 public:
  constexpr TCyrillicSet() = default;
  static constexpr TCyrillicSet All() { return TCyrillicSet(0x1F); }
  constexpr bool Has(TCyrillicEncoding e) const { return (bits_ >> static_cast<int>(e)) & 1; }
  constexpr void Add(TCyrillicEncoding e) { bits_ |= 1U << static_cast<int>(e); }
  constexpr bool Empty() const { return bits_ == 0; }
  // Windows-1251 when it is in the set, else the first in the set.
  constexpr TCyrillicEncoding Anchor() const {
    for (std::size_t e = 0; e < kCyrillicEncodings; ++e) {
      if ((bits_ >> e) & 1) return static_cast<TCyrillicEncoding>(e);
    }
    return TCyrillicEncoding::Windows1251;
  }
  friend constexpr bool operator==(TCyrillicSet, TCyrillicSet) = default;

 private:
  constexpr explicit TCyrillicSet(unsigned bits) : bits_(bits) {}
  unsigned bits_ = 0;
};

struct TCyrillicGuess {
  TCyrillicEncoding encoding = TCyrillicEncoding::Windows1251;
  // How sure the choice is, from 0 to 1: its share of the likelihood of all
  // candidates; 0 when no candidate reads as Russian, 1 when there is no
  // byte from 0x80 up, which every candidate reads alike.
  double confidence = 0;
  // The next best candidate, when there is another.
  std::optional<TCyrillicEncoding> runner_up;
  // False when the choice is the anchor, Windows-1251, and reads at least as
  // well as any other candidate: the default that nothing displaced.
  bool contested = false;
  // False when no candidate reads as Russian text (no letters, or more than
  // one foreign sign, box drawing or letter joined to a Latin letter to four
  // letters, as random bytes, UTF-8 read as 8-bit and Latin-1 text give):
  // the choice is then the anchor, Windows-1251.
  bool evidence = false;
  // A stretch after the choice was settled that plainly reads as another
  // encoding, and where it starts: the input mixes encodings.
  std::optional<TCyrillicEncoding> later;
  std::uint64_t later_at = 0;
};

// Where an input settled in one encoding plainly reads as another.
struct TCyrillicLater {
  TCyrillicEncoding encoding;
  std::uint64_t at = 0;
  friend bool operator==(const TCyrillicLater&, const TCyrillicLater&) = default;
};

// Blocks of this many bytes from the start of an input are checked one by
// one for a later encoding, once the guess has settled.
inline constexpr std::uint64_t kLaterBlock = 8192;

// Fed an input's bytes in pieces cut anywhere, scores how Russian it reads
// in each candidate encoding: the letter pairs, the letters beside spaces
// and signs, the case of each letter, foreign signs. Bytes below 0x80 read
// the same in all five, so only pairs with a byte from 0x80 up are scored.
// The guess settles once one candidate leads plainly (or after enough
// bytes from 0x80 up); after that each block of kLaterBlock bytes is probed
// cheaply, and scored only where the probe finds more lower-case letters of
// another candidate, for `later`.
// The guess depends on the bytes alone, never on where they were cut.
class TCyrillicDetector {
 public:
  explicit TCyrillicDetector(TCyrillicSet candidates = TCyrillicSet::All());

  void Add(std::string_view bytes);
  TCyrillicSet Candidates() const { return candidates_; }
  // True once further bytes can change only `later`.
  bool Settled() const { return settled_.has_value(); }
  // The guess from the bytes so far.
  TCyrillicGuess Guess() const;
  // Once settled: the later encoding found in whole blocks (Guess() counts
  // the last block as it stands too).
  std::optional<TCyrillicLater> Later() const;
  // Where a later encoding found from now on may start at the earliest:
  // bytes before it can change nothing more (the end, until settled).
  std::uint64_t LaterFrom() const;
  // Once settled: the start of the first block not yet checked for a later
  // encoding (the end before).
  std::uint64_t NextBlock() const;
  // Once settled, and without a later encoding: the first later encoding in
  // the blocks from NextBlock() on that start in [from, to) of `input`, the
  // whole input held in memory, as Add would find it: so that a census
  // reading the input may check it as it goes, in pieces on any threads,
  // the first found being the one Add would give.
  std::optional<TCyrillicLater> LaterIn(std::string_view input, std::uint64_t from,
                                        std::uint64_t to) const;

  struct TScores {
    std::array<std::int64_t, kCyrillicEncodings> score{};
    std::array<std::uint32_t, kCyrillicEncodings> letters{};  // bytes from 0x80 up read as letters
    // As foreign signs or box drawing, and letters joined to Latin letters.
    std::array<std::uint32_t, kCyrillicEncodings> foreign{};
    std::uint64_t high = 0;                                   // bytes from 0x80 up scored
    std::array<std::uint8_t, kCyrillicEncodings> capitals{};  // in a row before the next (up to 2)
  };

 private:
  std::size_t Score(std::string_view bytes, TScores& scores,
                    std::array<unsigned char, 2>& previous, std::uint64_t stop_at) const;
  TCyrillicGuess Decide(const TScores& scores) const;
  bool Certain(const TCyrillicGuess& guess, const TScores& scores) const;
  // The bytes of the input from `from` to `to`, of those still held: in
  // `piece` (from `piece_at` on) and the tail before it, copied to `copy`
  // when they span both.
  std::string_view Bytes(std::uint64_t from, std::uint64_t to, std::string_view piece,
                         std::uint64_t piece_at, std::string& copy) const;
  void KeepTail(std::string_view piece);
  bool ProbeMoved(TCyrillicEncoding settled, std::string_view probe) const;
  // The later encoding of the block at `start`, whose first bytes are in
  // `window` and the block before it in `before`.
  std::optional<TCyrillicLater> LaterAt(const TCyrillicGuess& settled, std::string_view before,
                                        std::string_view window, std::uint64_t start) const;
  std::uint64_t Refined(TCyrillicEncoding settled, TCyrillicEncoding other,
                        std::string_view before, std::uint64_t start) const;
  std::optional<TCyrillicEncoding> Other(const TCyrillicGuess& settled,
                                         const TScores& window) const;

  TCyrillicSet candidates_;
  std::array<std::uint8_t, kCyrillicEncodings> active_{};  // the candidates, in order
  std::size_t active_count_ = 0;
  std::uint64_t offset_ = 0;      // of the next byte
  std::array<unsigned char, 2> previous_{'\n', '\n'};  // the two bytes before it
  TScores scores_;
  std::uint64_t next_check_;  // count of bytes from 0x80 up at which settling is checked
  std::optional<TCyrillicGuess> settled_;
  std::uint64_t next_block_ = 0;  // the next block to check after settling, by number
  std::string tail_;              // the last bytes fed, at least kTail of them
};

}  // namespace ruseng
