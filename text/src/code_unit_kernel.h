// The block routines of the code unit census and the scalar work they share:
// which characters they take, and how a character that is neither ASCII nor
// a letter U+0410-U+044F is counted. The tables are derived at compile time
// from the NFC-inert set (IsNfcInert), the Windows-1251 table of
// TextFromUnicode and the byte classes, and checked against them.
//
// The vector files include this with their own instruction sets, so
// everything here has internal linkage and instantiates no library code.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge_kernel_list.h"
#include "char_rows.h"
#include "ruseng/census.h"
#include "ruseng/nfc_inert.h"

#if defined(RUSENG_CODE_UNIT_X86_KERNELS) && defined(__x86_64__)
#define RUSENG_HAVE_CODE_UNIT_X86_KERNELS 1
#endif

namespace ruseng::code_units {

// Each routine counts the longest prefix of data[0, size) made of code
// points it takes, and returns its length. It takes every code point below
// U+10000 that is NFC-inert, and every surrogate code point (one character
// with no form, as U+FFFD is); it stops before any other (a combining mark,
// a character above U+FFFF). The counts added are those of the Text of the
// prefix: each CR LF, lone CR, lone LF, U+2028 and U+2029 is two `probel`,
// U+0410-U+044F are `rus`, ASCII takes the class of its byte, every other
// character is `znak`, and those without a Windows-1251 form are added to
// `replaced` too. `after_cr` says that the character before data[0] is a CR
// that was counted as a lone one, so that a LF at data[0] finishes it.
template <typename TUnit>
using TCountBlocks = std::size_t (*)(const TUnit* data, std::size_t size, bool after_cr,
                                     TCounts& counts, std::uint64_t& replaced);

#if RUSENG_HAVE_CODE_UNIT_X86_KERNELS
std::size_t CountLatin1Sse2(const std::uint8_t*, std::size_t, bool, TCounts&, std::uint64_t&);
std::size_t CountUcs2Sse2(const char16_t*, std::size_t, bool, TCounts&, std::uint64_t&);
std::size_t CountUcs4Sse2(const char32_t*, std::size_t, bool, TCounts&, std::uint64_t&);
// Require a CPU and an OS with AVX2.
std::size_t CountLatin1Avx2(const std::uint8_t*, std::size_t, bool, TCounts&, std::uint64_t&);
std::size_t CountUcs2Avx2(const char16_t*, std::size_t, bool, TCounts&, std::uint64_t&);
std::size_t CountUcs4Avx2(const char32_t*, std::size_t, bool, TCounts&, std::uint64_t&);
// Require a CPU and an OS with AVX-512 F, BW and VL.
std::size_t CountLatin1Avx512(const std::uint8_t*, std::size_t, bool, TCounts&, std::uint64_t&);
std::size_t CountUcs2Avx512(const char16_t*, std::size_t, bool, TCounts&, std::uint64_t&);
std::size_t CountUcs4Avx512(const char32_t*, std::size_t, bool, TCounts&, std::uint64_t&);
#endif

namespace {

// The plain characters, counted in vector lanes: ASCII and U+0410-U+044F.
constexpr char32_t kCyrillicFirst = 0x0410;
constexpr char32_t kCyrillicCount = 0x40;
constexpr bool IsPlain(char32_t c) { return c < 0x80 || c - kCyrillicFirst < kCyrillicCount; }

constexpr bool IsSurrogate(char32_t c) { return c - 0xD800 < 0x800; }

// The byte of `c` in Windows-1251, or a value from 0x100 up for none; CR, LF,
// U+2028 and U+2029 have bridge::kLineBreakEntry.
constexpr std::uint16_t EntryOf(char32_t c) {
  if (c < bridge::kLowTableEnd) return bridge::kDirect.low[c];
  if (c >= bridge::kPunctuationBegin && c < bridge::kPunctuationEnd) {
    return bridge::kDirect.punctuation[c - bridge::kPunctuationBegin];
  }
  return bridge::kNoFormEntry;
}

using char_rows::IsSet;
using char_rows::TRow;

// Taken: the surrogates (each counted as U+FFFD) and the NFC-inert code
// points, with a form where Windows-1251 has their byte.
inline constexpr char_rows::TCharTable kChars = char_rows::MakeCharTable(
    [](char32_t c) { return IsSurrogate(c) || IsNfcInert(c); },
    [](char32_t c) { return !IsSurrogate(c) && EntryOf(c) < 0x100; });
static_assert(kChars.kind_count > 0, "more kinds of rows than TCharTable holds");

constexpr const TRow& RowOf(char32_t c) { return kChars.RowOf(c); }

// True for the code points the routines take.
constexpr bool IsTaken(char32_t c) { return c < 0x10000 && IsSet(RowOf(c).taken, c); }

// Every taken character that is not plain and has a form becomes a `znak`
// byte, and only U+2028 and U+2029 among them end lines: so such a character
// needs no class of its own.
constexpr bool OthersAreSigns() {
  for (char32_t c = 0; c < 0x10000; ++c) {
    if (!IsTaken(c) || IsPlain(c)) continue;
    const std::uint16_t entry = EntryOf(c);
    const bool separator = c == 0x2028 || c == 0x2029;
    if (separator != (entry == bridge::kLineBreakEntry)) return false;
    if (IsSet(RowOf(c).form, c) != (entry < 0x100)) return false;
    if (entry < 0x100 && kCharClassTable[entry] != TCharClass::Znak) return false;
  }
  return IsTaken(0x0301) == false && IsTaken(0xD800) && IsTaken(0xFFFD) && !IsTaken(0x10000);
}

// What the routines count before they turn it into TCounts. The plain
// characters in lanes: the ASCII ones, of which Latin, arithmetic and 00-20
// (CR and LF among them, counted once more each, and twice less for each LF
// after a CR), and the letters; the others one at a time.
struct TTally {
  std::uint64_t ascii = 0, eng = 0, mathz = 0, spaces = 0, breaks = 0, cr_lf = 0, rus = 0;
  std::uint64_t others = 0, replaced = 0, separators = 0;
};

// Counts a code point that is not plain; false, counting nothing, when it is
// not taken.
inline bool TakeOther(char32_t c, TTally& tally) {
  if (c >= 0x10000) return false;
  const TRow& row = RowOf(c);
  if (!IsSet(row.taken, c)) return false;
  if ((c | 1) == 0x2029) {
    ++tally.separators;
  } else {
    ++tally.others;
    tally.replaced += IsSet(row.form, c) ? 0 : 1;
  }
  return true;
}

// The letters U+0410-U+044F among `taken` units that a tally counts: every
// taken unit is ASCII, such a letter or one of the others, so the vector
// routines count the letters by what is left rather than lane by lane.
inline std::uint64_t LettersOf(const TTally& t, std::size_t taken) {
  return taken - t.ascii - t.others - t.separators;
}

inline void AddTally(const TTally& t, TCounts& counts, std::uint64_t& replaced) {
  counts.eng += t.eng;
  counts.mathz += t.mathz;
  counts.rus += t.rus;
  counts.probel += t.spaces + t.breaks - 2 * t.cr_lf + 2 * t.separators;
  counts.znak += t.ascii - t.eng - t.mathz - t.spaces + t.others;
  replaced += t.replaced;
}

// The ASCII classes as the vector routines test them on 16-bit lanes: Latin
// is one range once the case bit is set; arithmetic is '(' to '9' less the
// comma and the full stop (which c | 2 sends to 0x2E), plus the backslash
// and the caret (sent to 0x5E). Checked against the byte table.
constexpr std::uint16_t kLatinFirst = 'a', kLatinCount = 26, kCaseBit = 0x20;
constexpr std::uint16_t kMathzFirst = '(', kMathzCount = '9' - '(' + 1;
constexpr std::uint16_t kPairBit = 2, kCommaStop = 0x2E, kBackslashCaret = 0x5E;
constexpr std::uint16_t kSpaceLast = 0x20;

constexpr bool LaneTestsAgreeWithTheTable() {
  for (unsigned c = 0; c < 0x10000; ++c) {
    const auto u = static_cast<std::uint16_t>(c);
    const bool eng = static_cast<std::uint16_t>((u | kCaseBit) - kLatinFirst) < kLatinCount;
    const bool range = static_cast<std::uint16_t>(u - kMathzFirst) < kMathzCount;
    const std::uint16_t paired = u | kPairBit;
    const bool mathz = range != (paired == kCommaStop || paired == kBackslashCaret);
    const bool space = u <= kSpaceLast;
    const TCharClass want = c < 0x80 ? kCharClassTable[c] : TCharClass::Rus;
    if (eng != (want == TCharClass::Eng) || mathz != (want == TCharClass::Mathz) ||
        space != (want == TCharClass::Probel)) {
      return false;
    }
  }
  return true;
}
static_assert(LaneTestsAgreeWithTheTable());

}  // namespace
}  // namespace ruseng::code_units
