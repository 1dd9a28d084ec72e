// The vector block routines of the UTF-8 census built for this target. Each
// is defined in its own file, compiled with the flags of its instruction set.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ruseng/census.h"

#if defined(RUSENG_UTF8_X86_KERNELS) && defined(__x86_64__)
#define RUSENG_HAVE_UTF8_X86_KERNELS 1
#endif

namespace ruseng::utf8_kernels {

// The census calls a routine only for at least this many bytes; fewer are
// decoded faster than a call sets up.
inline constexpr std::size_t kMinInput = 32;

// Each routine counts the longest prefix of data[0, size) made of characters
// it takes, and returns the prefix length; data[0] starts a character. It
// takes ASCII and every well-formed character up to U+FFFF that is NFC-inert
// (IsNfcInert), and stops before the first other one: an ill-formed or
// unfinished sequence (also one cut short by the end of the data), a
// character that NFC may change or compose with what comes before it, and
// one above U+FFFF. The counts added to `counts` are those of the Text: each
// CR LF, lone CR, lone LF, U+2028 and U+2029 is two `probel`;
// U+0410-U+044F are `rus`, every other character outside ASCII `znak`, and
// the ones with no Windows-1251 form are added to `replaced` too. `after_cr`
// says that the character before data[0] is a CR, so that a LF at data[0]
// finishes that line break. The routines take raw pointers so that their
// files instantiate no inline library code, which would be compiled with the
// file's instruction set.
#if RUSENG_HAVE_UTF8_X86_KERNELS
std::size_t CountBlocksSse2(const unsigned char* data, std::size_t size, bool after_cr,
                            TCounts& counts, std::uint64_t& replaced);
// Requires a CPU and an OS with AVX2.
std::size_t CountBlocksAvx2(const unsigned char* data, std::size_t size, bool after_cr,
                            TCounts& counts, std::uint64_t& replaced);
// Requires a CPU and an OS with AVX-512 F, BW and VBMI.
std::size_t CountBlocksAvx512(const unsigned char* data, std::size_t size, bool after_cr,
                              TCounts& counts, std::uint64_t& replaced);
// IsValidUtf8 with AVX2; requires a CPU and an OS with AVX2.
bool IsValidUtf8Avx2(const unsigned char* data, std::size_t size);
// The same with AVX-512 (BW); requires a CPU and an OS with it.
bool IsValidUtf8Avx512(const unsigned char* data, std::size_t size);
#endif

}  // namespace ruseng::utf8_kernels
