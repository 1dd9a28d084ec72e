// The census of Unicode text held as code points of one width (1, 2 or 4
// bytes each, as a Python str holds it), read in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "ruseng/census.h"

namespace ruseng {

// The counts of a text and how many of its characters became "?".
struct TCodeUnitCounts {
  TCounts counts;
  std::uint64_t replaced = 0;
  friend bool operator==(const TCodeUnitCounts&, const TCodeUnitCounts&) = default;
};

// One way for the code unit census to go through its input. Every path gives
// exactly the counts of the plain one for every input.
struct TCodeUnitPath {
  std::string_view name;  // "scalar", "sse2", "avx2" or "avx512"
  // Count the longest prefix of NFC-inert code points (and surrogates) of
  // data[0, size) and return its length; see code_unit_kernel.h.
  std::size_t (*CountLatin1)(const std::uint8_t* data, std::size_t size, bool after_cr,
                             TCounts& counts, std::uint64_t& replaced);
  std::size_t (*CountUcs2)(const char16_t* data, std::size_t size, bool after_cr, TCounts& counts,
                           std::uint64_t& replaced);
  std::size_t (*CountUcs4)(const char32_t* data, std::size_t size, bool after_cr, TCounts& counts,
                           std::uint64_t& replaced);
};

// The paths this CPU can run, the scalar one first and the fastest last.
std::span<const TCodeUnitPath> SupportedCodeUnitPaths();

// The path CountCodePoints takes unless told, chosen on first use: the one
// named like the census kernel (ActiveKernel(), which honours
// RUSENG_KERNEL), otherwise the fastest supported one.
const TCodeUnitPath& ActiveCodeUnitPath();

// Counts a text of code points, each unit one code point (Latin-1 in the
// first form, UCS-2 in the second, UCS-4 in the third), exactly as
// TUtf8Census counts its UTF-8 form: line breaks as CR LF, characters
// composed (NFC), "?" for each character without a Windows-1251 form. A
// surrogate code point, which has no UTF-8 form, counts as U+FFFD does (one
// "?"), so two surrogates in a row are two. A U+FEFF at the start is text.
// Allocates nothing unless the text holds a character that may compose.
TCodeUnitCounts CountCodePoints(std::span<const std::uint8_t> text,
                                const TCodeUnitPath& path = ActiveCodeUnitPath());
TCodeUnitCounts CountCodePoints(std::span<const char16_t> text,
                                const TCodeUnitPath& path = ActiveCodeUnitPath());
TCodeUnitCounts CountCodePoints(std::span<const char32_t> text,
                                const TCodeUnitPath& path = ActiveCodeUnitPath());

}  // namespace ruseng
