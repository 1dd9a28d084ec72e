/*
 * Sums a buffer's bytes as unsigned values into 64 bits with SSE2, 64 bytes a round, then adds the
 * remainder byte by byte.
 */
#include "baselines.h"

#if defined(__x86_64__)
#include <emmintrin.h>

namespace ruseng::bench {

std::uint64_t SumBytesSse2(const unsigned char* data, std::size_t size) {
  const __m128i zero = _mm_setzero_si128();
  // Four independent sums keep several loads in flight.
  __m128i s0 = zero, s1 = zero, s2 = zero, s3 = zero;
  std::size_t i = 0;
  for (; i + 64 <= size; i += 64) {
    const auto* p = reinterpret_cast<const __m128i*>(data + i);
    // Against zero this gives two sums of 8 bytes each, already 64 bits wide; the load accepts any
    // alignment.
    s0 = _mm_add_epi64(s0, _mm_sad_epu8(_mm_loadu_si128(p), zero));
    s1 = _mm_add_epi64(s1, _mm_sad_epu8(_mm_loadu_si128(p + 1), zero));
    s2 = _mm_add_epi64(s2, _mm_sad_epu8(_mm_loadu_si128(p + 2), zero));
    s3 = _mm_add_epi64(s3, _mm_sad_epu8(_mm_loadu_si128(p + 3), zero));
  }
  const __m128i s = _mm_add_epi64(_mm_add_epi64(s0, s1), _mm_add_epi64(s2, s3));
  // The 64-bit extract needs SSE4.1, so the high half is moved down and read as a low one.
  std::uint64_t sum = static_cast<std::uint64_t>(_mm_cvtsi128_si64(s)) +
                      static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(s, s)));
  for (; i < size; ++i) sum += data[i];
  return sum;
}

}  // namespace ruseng::bench
#endif
