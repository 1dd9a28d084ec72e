// UTF-8: the one decoder of a sequence, the encoder, and where UTF-8 input
// may be cut into pieces that are counted apart.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "ruseng/line_breaks.h"
#include "ruseng/nfc_inert.h"

namespace ruseng {

// The result of decoding one sequence.
struct TUtf8Step {
  std::size_t length = 0;   // bytes consumed; 0: a valid but unfinished prefix
  bool ill_formed = false;  // then `length` is the maximal subpart, at least 1
  char32_t code_point = 0;  // when neither
};

// Decodes the sequence at p[0, avail), avail >= 1. An ill-formed sequence is
// its maximal subpart, as Unicode defines it (one U+FFFD each); encoded
// surrogates, overlong forms and values above U+10FFFF are ill-formed.
constexpr TUtf8Step DecodeUtf8Sequence(const unsigned char* p, std::size_t avail) {
  const unsigned char b0 = p[0];
  if (b0 < 0x80) return {1, false, b0};
  if (b0 < 0xC2 || b0 > 0xF4) return {1, true, 0};
  const std::size_t trail = b0 < 0xE0 ? 1 : b0 < 0xF0 ? 2 : 3;
  unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
  if (b0 == 0xE0) lo = 0xA0;           // no overlong forms
  if (b0 == 0xED) hi = 0x9F;           // no surrogates
  if (b0 == 0xF0) lo = 0x90;           // no overlong forms
  if (b0 == 0xF4) hi = 0x8F;           // nothing above U+10FFFF
  char32_t value = b0 & (0x3F >> trail);
  for (std::size_t k = 1; k <= trail; ++k) {
    if (k >= avail) return {0, false, 0};
    const unsigned char b = p[k];
    if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return {k, true, 0};
    value = (value << 6) | (b & 0x3Fu);
  }
  return {trail + 1, false, value};
}

// Appends the UTF-8 form of `c` (at most U+10FFFF) to `out`.
void AppendUtf8(char32_t c, std::string& out);

// True when `bytes` is well-formed UTF-8 as a whole: each sequence decodes
// (DecodeUtf8Sequence), and none is cut off at the end. With AVX2 where the
// census runs its AVX2 kernel or the AVX-512 one (RUSENG_KERNEL forces the
// plain one).
bool IsValidUtf8(std::string_view bytes);

// True when `bytes` holds an ill-formed UTF-8 sequence. A sequence cut off
// by the end of `bytes` is none: the input may go on after them.
bool HoldsIllFormedUtf8(std::string_view bytes);

// True for the bytes that continue a UTF-8 sequence, 0x80 to 0xBF.
constexpr bool IsUtf8Continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The first offset at or after `at` (at most bytes.size()) that cuts no
// sequence of valid UTF-8: before a byte that continues none, or past three
// that do, as no valid sequence has more. Where `bytes` is valid UTF-8, the
// parts either side of it are valid too.
constexpr std::size_t Utf8SequenceBoundary(std::string_view bytes, std::size_t at) {
  at = at < bytes.size() ? at : bytes.size();
  const std::size_t most = at + 3 < bytes.size() ? at + 3 : bytes.size();
  while (at < most && IsUtf8Continuation(static_cast<unsigned char>(bytes[at]))) ++at;
  return at;
}

// A Text (Windows-1251, CR LF) in UTF-8 with each CR LF as LF, for display.
std::string Utf8FromText(std::string_view text);

// The number of ASCII bytes (below 0x80) that p[0, size) starts with.
inline std::size_t AsciiPrefixLength(const unsigned char* p, std::size_t size) {
  std::size_t at = 0;
  for (; size - at >= 8; at += 8) {
    std::uint64_t word;
    std::memcpy(&word, p + at, 8);
    if (word & 0x8080808080808080ULL) break;
  }
  while (at < size && p[at] < 0x80) ++at;
  return at;
}

namespace utf8_detail {

// True when every sequence that starts with `lead` is ill-formed or decodes
// to an NFC-inert character.
constexpr bool LeadStartsOnlyInert(unsigned lead) {
  if (lead < 0x80) return true;
  if (lead < 0xC2 || lead > 0xF4) return true;  // never starts a sequence
  if (lead < 0xE0) {
    const char32_t first = (lead & 0x1Fu) << 6;
    for (char32_t c = first; c < first + 0x40; ++c) {
      if (!IsNfcInert(c)) return false;
    }
    return true;
  }
  if (lead < 0xF0) {
    const char32_t first = (lead & 0x0Fu) << 12;
    for (char32_t c = first; c < first + 0x1000; ++c) {
      if (c >= 0xD800 && c <= 0xDFFF) continue;  // ill-formed
      if (c >= 0x0800 && !IsNfcInert(c)) return false;
    }
    return true;
  }
  return false;  // U+10000 and up: none is inert
}

constexpr std::array<bool, 256> MakeUtf8CutTable() {
  std::array<bool, 256> table{};
  for (unsigned b = 0; b < 256; ++b) table[b] = b < 0xC0 ? b < 0x80 : LeadStartsOnlyInert(b);
  return table;
}

}  // namespace utf8_detail

// Bytes before which UTF-8 input may be cut: ASCII, and lead bytes all of
// whose characters are NFC-inert or that never start a valid sequence. Such
// a byte ends any sequence under way, and no composition reaches across it.
// Derived from IsNfcInert, so the two cannot disagree.
inline constexpr std::array<bool, 256> kUtf8CutTable = utf8_detail::MakeUtf8CutTable();
static_assert(kUtf8CutTable['a'] && kUtf8CutTable[0xC2] && kUtf8CutTable[0xCB] &&
              kUtf8CutTable[0xD0] && kUtf8CutTable[0xD1] && kUtf8CutTable[0xE5] &&
              kUtf8CutTable[0xC0] && kUtf8CutTable[0xFF]);
static_assert(!kUtf8CutTable[0x80] && !kUtf8CutTable[0xBF] && !kUtf8CutTable[0xCC] &&
              !kUtf8CutTable[0xD2] && !kUtf8CutTable[0xE1] && !kUtf8CutTable[0xE2] &&
              !kUtf8CutTable[0xF0]);

// True when UTF-8 input may be cut between the bytes `before` and `at`:
// before a byte of kUtf8CutTable, and never inside CR LF.
constexpr bool IsUtf8Cut(unsigned char before, unsigned char at) {
  return kUtf8CutTable[at] && !IsCrLf(before, at);
}

}  // namespace ruseng
