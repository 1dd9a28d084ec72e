// The Windows-1251 tables of TextFromUnicode, the one-character step its
// vector routines fall back on, and the vector routines built for this
// target. The vector files are compiled with their own instruction sets, so
// everything defined here is plain code with internal linkage that calls no
// library: a copy the linker could share between files would carry one
// file's instruction set into the others.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ruseng/nfc_inert.h"

#if defined(RUSENG_BRIDGE_X86_KERNELS) && defined(__x86_64__)
#define RUSENG_HAVE_BRIDGE_X86_KERNELS 1
#endif

namespace ruseng::bridge {

// What a conversion found besides its bytes.
struct TTally {
  std::uint64_t replaced = 0;  // characters without a form, each written as "?"
  // False when the routine stopped before a unit that is not NFC-inert.
  bool inert = true;
};

namespace {

// Code points of the Windows-1251 bytes 80-BF; C0-FF are U+0410-U+044F and
// 00-7F are ASCII. 0x98 is undefined in the code page.
constexpr char16_t kUpperHalf[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
};

constexpr char kReplacement = '?';

// The conversion of the code units below 0x0500 (ASCII, Latin-1, Cyrillic)
// and of U+2000-U+212F (punctuation, the euro, numero and trade mark signs)
// by lookup: the byte, or 0x100 | '?' for a character without a form (bit 8
// counts the replacement), or kLineBreakEntry for CR, LF, U+2028 and U+2029.
// Every other BMP character and every surrogate pair has no form.
constexpr std::uint16_t kNoFormEntry = 0x100 | kReplacement;
constexpr std::uint16_t kLineBreakEntry = 0x200;
constexpr char16_t kLowTableEnd = 0x0500;
constexpr char16_t kPunctuationBegin = 0x2000, kPunctuationEnd = 0x2130;

struct TDirectTable {
  std::uint16_t low[kLowTableEnd];
  std::uint16_t punctuation[kPunctuationEnd - kPunctuationBegin];
};

constexpr TDirectTable MakeDirectTable() {
  TDirectTable table{};
  for (auto& entry : table.low) entry = kNoFormEntry;
  for (auto& entry : table.punctuation) entry = kNoFormEntry;
  for (int b = 0; b < 0x80; ++b) table.low[b] = static_cast<std::uint16_t>(b);
  for (int b = 0xC0; b < 0x100; ++b) table.low[0x0410 + b - 0xC0] = static_cast<std::uint16_t>(b);
  for (int i = 0; i < 64; ++i) {
    const char16_t c = kUpperHalf[i];
    const auto byte = static_cast<std::uint16_t>(0x80 + i);
    if (c < kLowTableEnd) table.low[c] = byte;
    if (c >= kPunctuationBegin && c < kPunctuationEnd)
      table.punctuation[c - kPunctuationBegin] = byte;
  }
  table.low[u'\n'] = table.low[u'\r'] = kLineBreakEntry;
  table.punctuation[0x2028 - kPunctuationBegin] = kLineBreakEntry;
  table.punctuation[0x2029 - kPunctuationBegin] = kLineBreakEntry;
  return table;
}

constexpr TDirectTable kDirect = MakeDirectTable();
static_assert(kDirect.low[u'a'] == 'a' && kDirect.low[0x0451] == 0xB8 &&
              kDirect.low[0x00A0] == 0xA0);
static_assert(kDirect.low[0x00E9] == kNoFormEntry && kDirect.low[0x0491] == 0xB4);
static_assert(kDirect.punctuation[0x2014 - kPunctuationBegin] == 0x97 &&
              kDirect.punctuation[0x2122 - kPunctuationBegin] == 0x99);

// Converts the character that starts at in[i] (i < size): writes its bytes at
// `out`, counts it in `tally`, and returns the index after it. A CR followed
// by LF is one line break; a high surrogate followed by a low one is one
// character.
inline std::size_t ConvertOne(const char16_t* in, std::size_t i, std::size_t size, char*& out,
                              TTally& tally) {
  const char16_t c = in[i];
  std::uint16_t entry = kNoFormEntry;
  if (c < kLowTableEnd) {
    entry = kDirect.low[c];
  } else if (c >= kPunctuationBegin && c < kPunctuationEnd) {
    entry = kDirect.punctuation[c - kPunctuationBegin];
  } else if ((c & 0xFC00) == 0xD800 && i + 1 < size && (in[i + 1] & 0xFC00) == 0xDC00) {
    // A pair stands for a character outside the BMP, and none has a form.
    *out++ = kReplacement;
    ++tally.replaced;
    return i + 2;
  }
  if (entry == kLineBreakEntry) {
    *out++ = '\r';
    *out++ = '\n';
    return c == u'\r' && i + 1 < size && in[i + 1] == u'\n' ? i + 2 : i + 1;
  }
  *out++ = static_cast<char>(entry & 0xFF);
  tally.replaced += entry >> 8;
  return i + 1;
}

}  // namespace

// Each routine converts the characters of in[0, size) that start before
// `stop` (stop <= size), writing their bytes from `out` on and moving `out`
// past them, and returns the index after the last one; the bytes and the
// counts in `tally` are those of the plain conversion. It stops early, with
// tally.inert false, before the first unit that is not NFC-inert, which the
// caller composes with its stretch. Vector blocks of plain units (ASCII
// other than CR and LF, U+0410-U+044F) become one byte per unit, every other
// character goes through ConvertOne. A routine may store up to 2 * stop + 64
// bytes from the first `out`; those past the final `out` are garbage. The
// routines take raw pointers so that their files instantiate no inline
// library code.
using TConvertRun = std::size_t (*)(const char16_t* in, std::size_t size, std::size_t stop,
                                    char*& out, TTally& tally);

#if RUSENG_HAVE_BRIDGE_X86_KERNELS
std::size_t ConvertRunSse2(const char16_t* in, std::size_t size, std::size_t stop, char*& out,
                           TTally& tally);
// Requires a CPU and an OS with AVX2.
std::size_t ConvertRunAvx2(const char16_t* in, std::size_t size, std::size_t stop, char*& out,
                           TTally& tally);
#endif

}  // namespace ruseng::bridge
