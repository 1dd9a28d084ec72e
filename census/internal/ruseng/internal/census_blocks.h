// The census's vector kernels built for this target. Each is defined in its
// own file, compiled with the flags of its instruction set. Not a public
// header: the other modules' vector routines call them for stretches of
// plain bytes.
#pragma once

#include <cstddef>

#include "ruseng/census.h"

#if defined(RUSENG_X86_KERNELS) && defined(__x86_64__)
#define RUSENG_HAVE_X86_KERNELS 1
#endif
#if defined(RUSENG_NEON_KERNEL) && defined(__aarch64__)
#define RUSENG_HAVE_NEON_KERNEL 1
#endif

namespace ruseng::kernels {

// Each routine counts the longest prefix of data[0, size) made of whole
// vector blocks, adds its counts to `counts` and returns the prefix length;
// the caller counts the rest with CountTextScalar. The routines take raw
// pointers so that their files instantiate no inline library code: such code
// would be compiled with the file's instruction set and the linker could
// keep that copy for the whole program.
#if RUSENG_HAVE_X86_KERNELS
std::size_t CountBlocksSse2(const unsigned char* data, std::size_t size, TCounts& counts);
// Requires a CPU and an OS with AVX2.
std::size_t CountBlocksAvx2(const unsigned char* data, std::size_t size, TCounts& counts);
// Requires a CPU and an OS with AVX-512 F, BW and VBMI.
std::size_t CountBlocksAvx512(const unsigned char* data, std::size_t size, TCounts& counts);
#endif
#if RUSENG_HAVE_NEON_KERNEL
std::size_t CountBlocksNeon(const unsigned char* data, std::size_t size, TCounts& counts);
#endif

}  // namespace ruseng::kernels
