// Small AVX2 steps the census kernels share. Include only from a file
// compiled with AVX2 enabled; the functions have internal linkage, so each
// such file keeps its own copy under its own flags.
#pragma once

#include <immintrin.h>

#include <cstdint>

namespace ruseng::avx2_lanes {

// A table of 16 bytes in both halves, as the byte shuffle looks it up.
static inline __m256i Table16(const std::uint8_t (&table)[16]) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table)));
}

// The sum of the four 64-bit lanes.
static inline std::uint64_t Sum(__m256i quad) {
  const __m128i pair =
      _mm_add_epi64(_mm256_castsi256_si128(quad), _mm256_extracti128_si256(quad, 1));
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(pair)) +
         static_cast<std::uint64_t>(_mm_extract_epi64(pair, 1));
}

}  // namespace ruseng::avx2_lanes
