// The census over 16-byte blocks with SSE2, the x86-64 baseline. SSE2 has no
// byte shuffle, so every class is a range test built from compares.
#include "ruseng/internal/census_blocks.h"
#include "ruseng/internal/class_vectors.h"

#if RUSENG_HAVE_X86_KERNELS
#include <emmintrin.h>

namespace ruseng::kernels {
namespace {

constexpr std::size_t kBlock = 16;
// A byte lane counter gains at most 1 per block, so it holds 255 blocks.
constexpr std::size_t kBlocksPerFlush = 255;

std::uint64_t Sum(__m128i pair) {
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(pair)) +
         static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(pair, pair)));
}

}  // namespace

std::size_t CountBlocksSse2(const unsigned char* data, std::size_t size, TCounts& counts) {
  using namespace class_vectors;
  const __m128i zero = _mm_setzero_si128();
  const __m128i case_bit = _mm_set1_epi8(AsChar(kCaseBit));
  // Signed compares test a range after a shift that moves its low end to
  // -128: the lower-case letters and the arithmetic range.
  const __m128i eng_shift = _mm_set1_epi8(AsChar(0x80 - kLatinFirst));
  const __m128i eng_end = _mm_set1_epi8(AsChar(0x80 + kLatinCount));
  const __m128i mathz_shift = _mm_set1_epi8(AsChar(0x80 - kMathzRangeFirst));
  const __m128i mathz_end = _mm_set1_epi8(AsChar(0x80 + kMathzRangeCount));
  // Cyrillic and space bytes are signed ranges once the sign bit is flipped.
  const __m128i sign_bit = _mm_set1_epi8(AsChar(0x80));
  const __m128i rus_above = _mm_set1_epi8(AsChar((kRusFirst - 1) ^ 0x80));
  const __m128i probel_below = _mm_set1_epi8(AsChar((kProbelLast + 1) ^ 0x80));
  const __m128i pair_bit = _mm_set1_epi8(AsChar(kPairBit));
  const __m128i comma_stop = _mm_set1_epi8(AsChar(kCommaStop));
  const __m128i backslash_caret = _mm_set1_epi8(AsChar(kBackslashCaret));

  __m128i eng = zero, rus = zero, mathz = zero, probel = zero;
  const std::size_t blocks = size / kBlock;
  const unsigned char* p = data;
  for (std::size_t done = 0; done < blocks;) {
    const std::size_t run = blocks - done < kBlocksPerFlush ? blocks - done : kBlocksPerFlush;
    done += run;
    __m128i eng8 = zero, rus8 = zero, mathz8 = zero, probel8 = zero;
    for (std::size_t i = 0; i < run; ++i, p += kBlock) {
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i lower = _mm_or_si128(b, case_bit);
      eng8 = _mm_sub_epi8(eng8, _mm_cmplt_epi8(_mm_add_epi8(lower, eng_shift), eng_end));
      const __m128i flipped = _mm_xor_si128(b, sign_bit);
      rus8 = _mm_sub_epi8(rus8, _mm_cmpgt_epi8(flipped, rus_above));
      probel8 = _mm_sub_epi8(probel8, _mm_cmplt_epi8(flipped, probel_below));
      // The arithmetic range, less the comma and full stop, plus the
      // backslash and caret (see class_vectors.h).
      const __m128i range = _mm_cmplt_epi8(_mm_add_epi8(b, mathz_shift), mathz_end);
      const __m128i paired = _mm_or_si128(b, pair_bit);
      const __m128i odd = _mm_xor_si128(_mm_cmpeq_epi8(paired, comma_stop),
                                        _mm_cmpeq_epi8(paired, backslash_caret));
      mathz8 = _mm_sub_epi8(mathz8, _mm_xor_si128(range, odd));
    }
    eng = _mm_add_epi64(eng, _mm_sad_epu8(eng8, zero));
    rus = _mm_add_epi64(rus, _mm_sad_epu8(rus8, zero));
    mathz = _mm_add_epi64(mathz, _mm_sad_epu8(mathz8, zero));
    probel = _mm_add_epi64(probel, _mm_sad_epu8(probel8, zero));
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
