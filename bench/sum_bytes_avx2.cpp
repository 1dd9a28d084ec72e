// Built with AVX2; called only after the CPU check.
#include "baselines.h"

#if defined(__x86_64__)
#include <immintrin.h>

namespace ruseng::bench {

std::uint64_t SumBytesAvx2(const unsigned char* data, std::size_t size) {
  const __m256i zero = _mm256_setzero_si256();
  // Four independent sums keep several loads in flight.
  __m256i s0 = zero, s1 = zero, s2 = zero, s3 = zero;
  std::size_t i = 0;
  // Only whole blocks of 128 bytes, so no load reads past the end: 300 bytes take two rounds and
  // leave 44 to the byte loop.
  for (; i + 128 <= size; i += 128) {
    const auto* p = reinterpret_cast<const __m256i*>(data + i);
    // The difference from zero is the byte itself, so each group of 8 bytes adds at most 8 * 255 =
    // 2040 to its 64-bit lane and no carry is lost.
    s0 = _mm256_add_epi64(s0, _mm256_sad_epu8(_mm256_loadu_si256(p), zero));
    s1 = _mm256_add_epi64(s1, _mm256_sad_epu8(_mm256_loadu_si256(p + 1), zero));
    s2 = _mm256_add_epi64(s2, _mm256_sad_epu8(_mm256_loadu_si256(p + 2), zero));
    s3 = _mm256_add_epi64(s3, _mm256_sad_epu8(_mm256_loadu_si256(p + 3), zero));
  }
  const __m256i s4 = _mm256_add_epi64(_mm256_add_epi64(s0, s1), _mm256_add_epi64(s2, s3));
  const __m128i s = _mm_add_epi64(_mm256_castsi256_si128(s4), _mm256_extracti128_si256(s4, 1));
  std::uint64_t sum = static_cast<std::uint64_t>(_mm_cvtsi128_si64(s)) +
                      static_cast<std::uint64_t>(_mm_extract_epi64(s, 1));
  // Does all the work below 128 bytes; an empty input gives 0.
  for (; i < size; ++i) sum += data[i];
  return sum;
}

}  // namespace ruseng::bench
#endif
