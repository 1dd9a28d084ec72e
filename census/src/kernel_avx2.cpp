// The census over 32-byte blocks with AVX2. Only this file is compiled with
// AVX2 enabled; the dispatcher calls it after checking the CPU.
#include "kernel_list.h"

#if RUSENG_HAVE_X86_KERNELS
#include <immintrin.h>

namespace ruseng::kernels {
namespace {

constexpr std::size_t kBlock = 32;
// A byte lane counter gains at most 1 per block, so it holds 255 blocks.
constexpr std::size_t kBlocksPerFlush = 255;

std::uint64_t Sum(__m256i quad) {
  const __m128i pair =
      _mm_add_epi64(_mm256_castsi256_si128(quad), _mm256_extracti128_si256(quad, 1));
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(pair)) +
         static_cast<std::uint64_t>(_mm_extract_epi64(pair, 1));
}

}  // namespace

std::size_t CountBlocksAvx2(const unsigned char* data, std::size_t size, TCounts& counts) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i case_bit = _mm256_set1_epi8(0x20);
  // Signed compares test a range after a shift that moves its low end to -128:
  // 'a'..'z' to -128..-103.
  const __m256i eng_shift = _mm256_set1_epi8(0x80 - 'a');
  const __m256i eng_end = _mm256_set1_epi8(-128 + 26);
  const __m256i rus_start = _mm256_set1_epi8(-64);  // C0
  const __m256i probel_max = _mm256_set1_epi8(0x20);
  // Arithmetic bytes by nibble lookup: the high nibble picks a bit (2x: 1,
  // 3x: 2, 5x: 4), the low nibble table holds the bit of every row in which
  // that low nibble is arithmetic: 28-2B 2D 2F, 30-39, 5C 5E. A byte is
  // arithmetic when the two lookups share a bit. Bytes from 80 up look up 0 in
  // the low table, which is right, as no such byte is arithmetic.
  const __m256i mathz_by_low = _mm256_setr_epi8(2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 1, 1, 4, 1, 4, 1,  //
                                                2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 1, 1, 4, 1, 4, 1);
  const __m256i mathz_by_high = _mm256_setr_epi8(0, 0, 1, 2, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
                                                 0, 0, 1, 2, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i low_nibble = _mm256_set1_epi8(0x0F);
  const __m256i one = _mm256_set1_epi8(1);

  __m256i eng = zero, rus = zero, mathz = zero, probel = zero;
  const std::size_t blocks = size / kBlock;
  const unsigned char* p = data;
  for (std::size_t done = 0; done < blocks;) {
    const std::size_t run = blocks - done < kBlocksPerFlush ? blocks - done : kBlocksPerFlush;
    done += run;
    __m256i eng8 = zero, rus8 = zero, mathz8 = zero, probel8 = zero;
    for (std::size_t i = 0; i < run; ++i, p += kBlock) {
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
      const __m256i lower = _mm256_or_si256(b, case_bit);
      eng8 = _mm256_sub_epi8(eng8, _mm256_cmpgt_epi8(eng_end, _mm256_add_epi8(lower, eng_shift)));
      rus8 = _mm256_sub_epi8(rus8, _mm256_cmpeq_epi8(_mm256_max_epu8(b, rus_start), b));
      probel8 = _mm256_sub_epi8(probel8, _mm256_cmpeq_epi8(_mm256_min_epu8(b, probel_max), b));
      const __m256i high = _mm256_and_si256(_mm256_srli_epi16(b, 4), low_nibble);
      const __m256i shared = _mm256_and_si256(_mm256_shuffle_epi8(mathz_by_low, b),
                                              _mm256_shuffle_epi8(mathz_by_high, high));
      // At most one bit is set, so the minimum with 1 is the 0/1 count.
      mathz8 = _mm256_add_epi8(mathz8, _mm256_min_epu8(shared, one));
    }
    eng = _mm256_add_epi64(eng, _mm256_sad_epu8(eng8, zero));
    rus = _mm256_add_epi64(rus, _mm256_sad_epu8(rus8, zero));
    mathz = _mm256_add_epi64(mathz, _mm256_sad_epu8(mathz8, zero));
    probel = _mm256_add_epi64(probel, _mm256_sad_epu8(probel8, zero));
  }

  const std::size_t length = blocks * kBlock;
  const std::uint64_t e = Sum(eng), r = Sum(rus), m = Sum(mathz), s = Sum(probel);
  counts.eng += e;
  counts.rus += r;
  counts.mathz += m;
  counts.probel += s;
  counts.znak += length - e - r - m - s;
  return length;
}

}  // namespace ruseng::kernels

#endif  // RUSENG_HAVE_X86_KERNELS
