// The code unit census: block routines count the NFC-inert stretches in
// place; each stretch around a character that may compose goes to the UTF-8
// census as UTF-8, so that composition, and every rule after it, is the one
// census's own.
#include "ruseng/code_unit_census.h"

#include <algorithm>

#include "code_unit_kernel.h"
#include "path_choice.h"
#include "ruseng/text_bridge.h"
#include "ruseng/utf8_census.h"

namespace ruseng {
namespace {

// Checked here, once for every routine that includes the kernel header (the
// check walks the basic plane: Clang is given the steps for it in CMake).
static_assert(code_units::OthersAreSigns());

using code_units::IsSurrogate;
using code_units::IsTaken;

// The plain routine, one code point at a time; the vector ones are tested
// against it.
template <typename TUnit>
std::size_t CountScalar(const TUnit* data, std::size_t size, bool after_cr, TCounts& counts,
                        std::uint64_t& replaced) {
  code_units::TTally tally;
  bool cr_before = after_cr;
  std::size_t i = 0;
  for (; i < size; ++i) {
    const char32_t c = data[i];
    if (c < 0x80) {
      ++tally.ascii;
      switch (kCharClassTable[c]) {
        case TCharClass::Eng:
          ++tally.eng;
          break;
        case TCharClass::Mathz:
          ++tally.mathz;
          break;
        case TCharClass::Probel:
          ++tally.spaces;
          break;
        default:
          break;
      }
      const bool line_feed = c == U'\n';
      tally.breaks += (line_feed || c == U'\r') ? 1 : 0;
      tally.cr_lf += (line_feed && cr_before) ? 1 : 0;
      cr_before = c == U'\r';
      continue;
    }
    cr_before = false;
    if (c - code_units::kCyrillicFirst < code_units::kCyrillicCount) {
      ++tally.rus;
    } else if (!code_units::TakeOther(c, tally)) {
      break;
    }
  }
  code_units::AddTally(tally, counts, replaced);
  return i;
}

// The counts of one taken code point, as the routines counted it; for the
// one that a character which may compose with it takes back.
void Uncount(char32_t c, TCodeUnitCounts& out) {
  TCounts counts;
  std::uint64_t replaced = 0;
  const char32_t one[1] = {c};
  CountScalar(one, 1, false, counts, replaced);
  out.counts.eng -= counts.eng;
  out.counts.rus -= counts.rus;
  out.counts.znak -= counts.znak;
  out.counts.mathz -= counts.mathz;
  out.counts.probel -= counts.probel;
  out.replaced -= replaced;
}

// Where the stretch that starts with a unit the routine did not take at
// `from` ends: before the first run of kRunToResume taken units, or at the
// end. Composition never reaches across a taken unit, so the stretch may end
// before any; waiting for a run keeps text with a mark every few letters
// from going back and forth.
constexpr std::size_t kRunToResume = 16;

template <typename TUnit>
std::size_t StretchEnd(const TUnit* data, std::size_t from, std::size_t size) {
  std::size_t run = 0;
  for (std::size_t k = from + 1; k < size; ++k) {
    if (!IsTaken(data[k])) {
      run = 0;
    } else if (++run == kRunToResume) {
      return k + 1 - kRunToResume;
    }
  }
  return size;
}

// Appends code points to the UTF-8 census as UTF-8, a surrogate as U+FFFD.
template <typename TUnit>
void AddAsUtf8(TUtf8Census& census, const TUnit* data, std::size_t size) {
  constexpr std::size_t kChunk = 256;
  char bytes[4 * kChunk];
  for (std::size_t at = 0; at < size;) {
    char* p = bytes;
    for (const std::size_t end = std::min(size, at + kChunk); at < end; ++at) {
      char32_t c = data[at];
      if (IsSurrogate(c)) c = 0xFFFD;
      if (c < 0x80) {
        *p++ = static_cast<char>(c);
      } else if (c < 0x800) {
        *p++ = static_cast<char>(0xC0 | (c >> 6));
        *p++ = static_cast<char>(0x80 | (c & 0x3F));
      } else if (c < 0x10000) {
        *p++ = static_cast<char>(0xE0 | (c >> 12));
        *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *p++ = static_cast<char>(0x80 | (c & 0x3F));
      } else {
        *p++ = static_cast<char>(0xF0 | (c >> 18));
        *p++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *p++ = static_cast<char>(0x80 | (c & 0x3F));
      }
    }
    census.Add(std::string_view(bytes, static_cast<std::size_t>(p - bytes)));
  }
}

// The rest of CountWith from data[i], a unit the block routine did not take
// after `taken` it did. Out of line: most texts never come here, and its
// frame (the UTF-8 census, the bytes for it) would cost every text the
// setting up.
template <typename TUnit>
[[gnu::noinline]] void CountFromStop(code_units::TCountBlocks<TUnit> count_blocks,
                                     const TUnit* data, std::size_t size, std::size_t i,
                                     std::size_t taken, TCodeUnitCounts& out) {
  TUtf8Census composing(ActiveUtf8Path());
  for (;;) {
    // data[i] may compose with the character before it, unless that one
    // ends a line: that one is taken back into the stretch.
    std::size_t from = i;
    if (taken > 0 && !IsLineBreak(data[i - 1])) {
      Uncount(data[i - 1], out);
      --from;
    }
    const std::size_t end = StretchEnd(data, i, size);
    AddAsUtf8(composing, data + from, end - from);
    composing.Finish();
    i = end;
    if (i == size) break;
    const bool after_cr = data[end - 1] == U'\r';
    taken = count_blocks(data + i, size - i, after_cr, out.counts, out.replaced);
    i += taken;
    if (i == size) break;
  }
  out.counts += composing.Counts();
  out.replaced += composing.Replaced();
}

template <typename TUnit>
TCodeUnitCounts CountWith(code_units::TCountBlocks<TUnit> count_blocks, const TUnit* data,
                          std::size_t size) {
  TCodeUnitCounts out;
  const std::size_t taken = count_blocks(data, size, false, out.counts, out.replaced);
  if (taken != size) CountFromStop(count_blocks, data, size, taken, taken, out);
  return out;
}

paths::TPathSet<TCodeUnitPath> DetectPaths() {
  paths::TPathSet<TCodeUnitPath> set;
  set.paths[set.size++] = {"scalar", &CountScalar<std::uint8_t>, &CountScalar<char16_t>,
                           &CountScalar<char32_t>};
#if RUSENG_HAVE_CODE_UNIT_X86_KERNELS
  using namespace code_units;
  set.AddIfSupported({"sse2", &CountLatin1Sse2, &CountUcs2Sse2, &CountUcs4Sse2});
  set.AddIfSupported({"avx2", &CountLatin1Avx2, &CountUcs2Avx2, &CountUcs4Avx2});
  set.AddIfSupported({"avx512", &CountLatin1Avx512, &CountUcs2Avx512, &CountUcs4Avx512});
#endif
  return set;
}

}  // namespace

std::span<const TCodeUnitPath> SupportedCodeUnitPaths() {
  static const paths::TPathSet<TCodeUnitPath> set = DetectPaths();
  return set.Span();
}

const TCodeUnitPath& ActiveCodeUnitPath() {
  static const TCodeUnitPath& active = paths::PathFollowingActiveKernel(SupportedCodeUnitPaths());
  return active;
}

TCodeUnitCounts CountCodePoints(std::span<const std::uint8_t> text, const TCodeUnitPath& path) {
  return CountWith(path.CountLatin1, text.data(), text.size());
}

TCodeUnitCounts CountCodePoints(std::span<const char16_t> text, const TCodeUnitPath& path) {
  return CountWith(path.CountUcs2, text.data(), text.size());
}

TCodeUnitCounts CountCodePoints(std::span<const char32_t> text, const TCodeUnitPath& path) {
  return CountWith(path.CountUcs4, text.data(), text.size());
}

}  // namespace ruseng
