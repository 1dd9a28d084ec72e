// The vector paths of the single-byte census built for this target. Each is
// defined in its own file, compiled with the flags of its instruction set;
// they take raw pointers and plain structs so that their files instantiate no
// inline library code, which would carry that instruction set elsewhere.
#pragma once

#include <cstddef>

#include "ruseng/single_byte_census.h"

#if defined(RUSENG_SINGLE_BYTE_X86_KERNELS) && defined(__x86_64__)
#define RUSENG_HAVE_SINGLE_BYTE_X86_KERNELS 1
#endif

namespace ruseng::single_byte {

// See TSingleBytePath::CountBlocks.
#if RUSENG_HAVE_SINGLE_BYTE_X86_KERNELS
// Requires a CPU and an OS with AVX2.
std::size_t CountBlocksAvx2(const unsigned char* data, std::size_t size,
                            const TSingleByteTable& table, TSingleByteTally& tally);
// Requires a CPU and an OS with AVX-512 F, BW and VBMI.
std::size_t CountBlocksAvx512(const unsigned char* data, std::size_t size,
                              const TSingleByteTable& table, TSingleByteTally& tally);
#endif

}  // namespace ruseng::single_byte
