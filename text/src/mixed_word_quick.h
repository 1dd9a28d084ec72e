// The word finder's quick pass over UTF-8: whole blocks of 64 bytes in
// which no word can mix the two scripts, skipped without looking at their
// characters. One routine per instruction set (mixed_word_quick_*.cpp), each
// compiled with its own flags; the scalar one below is the reference every
// other must equal, block for block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace ruseng::mixed_words {

// The bits of `scripts`, as the finder's kLatin and kCyrillic.
inline constexpr std::uint8_t kQuickLatin = 1, kQuickCyrillic = 2;

// A block and the one byte after it that it reads.
inline constexpr std::size_t kQuickBlock = 64;

// Takes blocks of kQuickBlock bytes from data[0], the start of a character,
// while the block and the byte after it are in the data and the block can be
// taken whole: no letter in it but ASCII ones and those of U+0400-U+052F
// (lead bytes 0xD0-0xD4), no other non-ASCII character but the signs
// U+0080-U+00BF other than U+00AA and U+00BA and U+2000-U+203F, and no
// stretch between spaces and control characters (bytes 0x00-0x20) that
// holds letters of both scripts. `scripts` holds the scripts of the stretch
// open before data[0] (kQuickLatin, kQuickCyrillic); with both, no block is
// taken. Of a block it cannot take, it takes the stretches before the first
// one in trouble, and sets `until` to where that stretch ends (the space
// after it or the block's end), for the character pass to take the bytes
// up to there; `until` is 0 when it stopped for want of bytes. After the
// bytes taken, the continuation bytes that follow them are taken too.
// Returns the bytes taken and leaves in `scripts` those of the stretch open
// at their end. Stretches are cut at spaces and control characters alone,
// which are word boundaries, so a stretch the finder sees may be shorter:
// that only sends more to its character pass.
using TQuickPass = std::size_t (*)(const unsigned char* data, std::size_t size,
                                   std::uint8_t& scripts, std::size_t& until);

struct TQuickPath {
  std::string_view name;  // named like the census kernel it follows
  TQuickPass take;
};

// The quick passes this CPU can run, the scalar one first.
std::span<const TQuickPath> SupportedQuickPaths();
// The one that follows the active census kernel (RUSENG_KERNEL forces it).
const TQuickPath& ActiveQuickPath();

std::size_t QuickPassScalar(const unsigned char* data, std::size_t size, std::uint8_t& scripts,
                            std::size_t& until);
#if defined(RUSENG_MIXED_QUICK_X86) && defined(__x86_64__)
#define RUSENG_HAVE_MIXED_QUICK_X86 1
std::size_t QuickPassSse2(const unsigned char* data, std::size_t size, std::uint8_t& scripts,
                          std::size_t& until);
// Requires a CPU and an OS with AVX2.
std::size_t QuickPassAvx2(const unsigned char* data, std::size_t size, std::uint8_t& scripts,
                          std::size_t& until);
// Requires a CPU and an OS with AVX-512 F and BW.
std::size_t QuickPassAvx512(const unsigned char* data, std::size_t size, std::uint8_t& scripts,
                            std::size_t& until);
#endif

// Inside the anonymous namespace, so that each file that builds it with its
// own instruction set has its own.
namespace {

// Bit k of each mask stands for byte k of a block.
struct TQuickMasks {
  std::uint64_t latin = 0;     // A-Z, a-z
  std::uint64_t cyrillic = 0;  // lead bytes 0xD0-0xD4
  std::uint64_t other = 0;     // other lead bytes, but for those of the signs above
  std::uint64_t spaces = 0;    // 0x00-0x20
};

// The masks of the block at p, byte by byte.
inline TQuickMasks QuickMasksScalar(const unsigned char* p) {
  TQuickMasks m;
  for (std::size_t k = 0; k < kQuickBlock; ++k) {
    const unsigned b = p[k], next = p[k + 1];
    const std::uint64_t bit = std::uint64_t{1} << k;
    const bool cyrillic = b >= 0xD0 && b <= 0xD4;
    const bool sign = (b == 0xC2 && next != 0xAA && next != 0xBA) || (b == 0xE2 && next == 0x80);
    if ((b | 0x20u) - 'a' < 26u) m.latin |= bit;
    if (cyrillic) m.cyrillic |= bit;
    if (b >= 0xC0 && !cyrillic && !sign) m.other |= bit;
    if (b <= 0x20) m.spaces |= bit;
  }
  return m;
}

// The bytes of a block with masks `m` that keep it from being taken whole
// after a stretch of `scripts`: those of other characters and the letters
// that meet the other script in their stretch. When there are none,
// `scripts` becomes those of the stretch open at the block's end.
inline std::uint64_t Trouble(const TQuickMasks& m, std::uint8_t& scripts) {
  // Each letter's script spread forward to the end of its stretch: adding a
  // seed to a run of ones carries through it. Letters are never spaces.
  const std::uint64_t within = ~m.spaces;
  const auto spread = [within](std::uint64_t seeds) {
    return (((within + seeds) ^ within) | seeds) & within;
  };
  // The scripts of the stretch open before the block reach up to its first
  // space. Kept apart from the spread, so that the next block waits on a
  // few operations only.
  const std::uint64_t first = (m.spaces - 1) & within;
  const std::uint64_t latin_from =
      spread(m.latin) | (first & (std::uint64_t{0} - (scripts & kQuickLatin)));
  const std::uint64_t cyrillic_from =
      spread(m.cyrillic) | (first & (std::uint64_t{0} - ((scripts & kQuickCyrillic) >> 1)));
  // Where both reach, a stretch holds both.
  const std::uint64_t trouble = m.other | (latin_from & cyrillic_from);
  if (trouble == 0) {
    scripts = static_cast<std::uint8_t>((latin_from >> 63) | ((cyrillic_from >> 63) << 1));
  }
  return trouble;
}

// The quick pass with the masks of `MasksOf`.
template <typename TMasksOf>
inline std::size_t TakeBlocks(const unsigned char* data, std::size_t size, std::uint8_t& scripts,
                              std::size_t& until, TMasksOf masks_of) {
  std::size_t i = 0;
  until = 0;
  // A local copy, which the compiler need not store after each block for fear
  // that the bytes alias it.
  std::uint8_t open = scripts;
  // A block may start inside a character: its continuation bytes are nothing
  // to the masks, and its lead byte was taken with the byte after it.
  while (size - i > kQuickBlock) {
    const TQuickMasks m = masks_of(data + i);
    // A stretch already known to mix ends in the character pass.
    const std::uint64_t trouble =
        open == (kQuickLatin | kQuickCyrillic) ? std::uint64_t{1} : Trouble(m, open);
    if (trouble == 0) {
      i += kQuickBlock;
      continue;
    }
    // The character pass takes the stretch of the first byte in trouble,
    // from its start (after the space before it, else the block's start) up
    // to the space after it (else the block's end).
    const int bad = __builtin_ctzll(trouble);
    const std::uint64_t spaces_before = m.spaces & ((std::uint64_t{1} << bad) - 1);
    const std::uint64_t spaces_after = m.spaces & ~((std::uint64_t{2} << bad) - 1);
    until =
        i + (spaces_after ? static_cast<std::size_t>(__builtin_ctzll(spaces_after)) : kQuickBlock);
    if (spaces_before) {
      i += static_cast<std::size_t>(64 - __builtin_clzll(spaces_before));
      open = 0;
    }
    break;
  }
  if (i == 0) return 0;
  scripts = open;
  while (i < size && (data[i] & 0xC0) == 0x80) ++i;
  return i;
}

}  // namespace
}  // namespace ruseng::mixed_words
