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

// Bytes per block: one AVX2 vector. A block is counted as a whole or not at all.
inline constexpr std::size_t kBlock = 32;

// Each routine counts the longest prefix of data[0, size) made of whole
// blocks in which every byte is ASCII or belongs to a two-byte sequence with
// the lead D0 or D1 (U+0400-U+047F), and returns the prefix length. A pair may
// straddle two blocks; a lead that ends the prefix is left uncounted, and so
// is nothing else. The counts added to `counts` are those of the Text: each
// CR LF, lone CR and lone LF is two `probel`; U+0410-U+044F are `rus`, every
// other pair `znak`, and the pairs with no Windows-1251 form are added to
// `replaced` too, or the routine stops at their block. `after_cr` says that
// the character before data[0] is a CR, so that a LF at data[0] finishes that
// line break. The routines take raw pointers so that their files instantiate
// no inline library code, which would be compiled with the file's
// instruction set.
#if RUSENG_HAVE_UTF8_X86_KERNELS
std::size_t CountBlocksSse2(const unsigned char* data, std::size_t size, bool after_cr,
                            TCounts& counts, std::uint64_t& replaced);
// Requires a CPU and an OS with AVX2.
std::size_t CountBlocksAvx2(const unsigned char* data, std::size_t size, bool after_cr,
                            TCounts& counts, std::uint64_t& replaced);
#endif

}  // namespace ruseng::utf8_kernels
