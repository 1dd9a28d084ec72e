// The census over 64-byte steps with AVX2. Only this file is compiled with
// AVX2 enabled; the dispatcher calls it after checking the CPU.
#include "ruseng/internal/census_blocks.h"
#include "ruseng/internal/class_vectors.h"

#if RUSENG_HAVE_X86_KERNELS
#include <immintrin.h>

#include "ruseng/internal/avx2_lanes.h"

namespace ruseng::kernels {
namespace {

using avx2_lanes::Table16;
using avx2_lanes::Sum;

constexpr std::size_t kStep = 64;  // two vectors, one cache line
// Latin and arithmetic bytes are counted in the two nibbles of one byte lane,
// which hold 15 each: 7 steps of 2 vectors. Cyrillic and space bytes have
// a byte lane each, which holds 255: 126 steps (a multiple of 7).
constexpr std::size_t kStepsPerNibbleFlush = 7;
constexpr std::size_t kStepsPerByteFlush = 126;
// Far enough ahead for the loads to arrive in time from memory; measured on
// 1 GiB buffers, where it lifts the rate to the plain read's.
constexpr std::size_t kPrefetchDistance = 2048;
// The weights count Latin bytes in the low nibble and arithmetic in the high one.
static_assert(class_vectors::kEngWeight == 1 && class_vectors::kMathzWeight == 16);

}  // namespace

std::size_t CountBlocksAvx2(const unsigned char* data, std::size_t size, TCounts& counts) {
  using namespace class_vectors;
  const __m256i zero = _mm256_setzero_si256();
  // Cyrillic and space bytes are signed ranges once the sign bit is flipped.
  const __m256i sign_bit = _mm256_set1_epi8(AsChar(0x80));
  const __m256i rus_above = _mm256_set1_epi8(AsChar((kRusFirst - 1) ^ 0x80));
  const __m256i probel_below = _mm256_set1_epi8(AsChar((kProbelLast + 1) ^ 0x80));
  // Latin and arithmetic bytes by nibble lookup into weights kEngWeight (1)
  // and kMathzWeight (16), 0 for every other byte (see class_vectors.h).
  const __m256i code_by_high = Table16(kCodeByHigh);
  const __m256i code_by_low = Table16(kCodeByLow);
  const __m256i weight_by_code = Table16(kWeightByCode);
  const __m256i low_nibble = _mm256_set1_epi8(0x0F);

  __m256i eng = zero, mathz16 = zero, rus = zero, probel = zero;
  std::size_t steps = size / kStep;
  const unsigned char* p = data;
  while (steps > 0) {
    std::size_t byte_run = steps < kStepsPerByteFlush ? steps : kStepsPerByteFlush;
    steps -= byte_run;
    __m256i rus8 = zero, probel8 = zero;
    while (byte_run > 0) {
      const std::size_t run = byte_run < kStepsPerNibbleFlush ? byte_run : kStepsPerNibbleFlush;
      byte_run -= run;
      __m256i weights = zero;
      for (std::size_t i = 0; i < run; ++i, p += kStep) {
        // A prefetch past the end of the buffer is harmless: it never faults.
        _mm_prefetch(reinterpret_cast<const char*>(p + kPrefetchDistance), _MM_HINT_T0);
        for (std::size_t half = 0; half < kStep; half += 32) {
          const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + half));
          const __m256i flipped = _mm256_xor_si256(b, sign_bit);
          rus8 = _mm256_sub_epi8(rus8, _mm256_cmpgt_epi8(flipped, rus_above));
          probel8 = _mm256_sub_epi8(probel8, _mm256_cmpgt_epi8(probel_below, flipped));
          const __m256i high = _mm256_and_si256(_mm256_srli_epi16(b, 4), low_nibble);
          const __m256i code = _mm256_and_si256(_mm256_shuffle_epi8(code_by_high, high),
                                                _mm256_shuffle_epi8(code_by_low, b));
          weights = _mm256_add_epi8(weights, _mm256_shuffle_epi8(weight_by_code, code));
        }
      }
      // The sum of the weights is eng + 16 * mathz; the low nibbles alone give eng.
      const __m256i both = _mm256_sad_epu8(weights, zero);
      const __m256i latin = _mm256_sad_epu8(_mm256_and_si256(weights, low_nibble), zero);
      eng = _mm256_add_epi64(eng, latin);
      mathz16 = _mm256_add_epi64(mathz16, _mm256_sub_epi64(both, latin));
    }
    rus = _mm256_add_epi64(rus, _mm256_sad_epu8(rus8, zero));
    probel = _mm256_add_epi64(probel, _mm256_sad_epu8(probel8, zero));
  }

  const std::size_t length = size / kStep * kStep;
  const std::uint64_t e = Sum(eng), r = Sum(rus), m = Sum(mathz16) / 16, s = Sum(probel);
  counts.eng += e;
  counts.rus += r;
  counts.mathz += m;
  counts.probel += s;
  counts.znak += length - e - r - m - s;
  return length;
}

}  // namespace ruseng::kernels

#endif  // RUSENG_HAVE_X86_KERNELS
