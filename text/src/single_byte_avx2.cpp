// The single-byte census over 64-byte steps with AVX2: the bytes below 0x80
// by the census kernel's tests, those from 0x80 up by their table's sets
// looked up with byte shuffles, and the line breaks in the same pass. Only
// this file is compiled with AVX2; the dispatcher calls it after checking
// the CPU.
#include "ruseng/internal/class_vectors.h"
#include "single_byte_kernel_list.h"

#if RUSENG_HAVE_SINGLE_BYTE_X86_KERNELS
#include <immintrin.h>

#include "ruseng/internal/avx2_lanes.h"

namespace ruseng::single_byte {
namespace {

using avx2_lanes::Table16;
using avx2_lanes::Sum;

constexpr std::size_t kStep = 64;  // two vectors, one cache line
// Latin and arithmetic bytes share a byte lane as two nibbles of 15: 7 steps
// of 2 vectors. The other counters have a byte lane each, which holds 255:
// 126 steps (a multiple of 7).
constexpr std::size_t kStepsPerNibbleFlush = 7;
constexpr std::size_t kStepsPerByteFlush = 126;
constexpr std::size_t kPrefetchDistance = 2048;

// The bit that stands for a byte's high nibble in the sets, 0 below 0x80.
alignas(16) constexpr std::uint8_t kBitOfHigh[16] = {0, 0, 0, 0, 0, 0, 0, 0,
                                                     1, 2, 4, 8, 16, 32, 64, 128};

template <bool kWithIllFormed>
std::size_t CountBlocks(const unsigned char* data, std::size_t size, const TSingleByteTable& table,
                        TSingleByteTally& tally) {
  using namespace class_vectors;
  const __m256i zero = _mm256_setzero_si256();
  const __m256i one = _mm256_set1_epi8(1);
  const __m256i sign_bit = _mm256_set1_epi8(AsChar(0x80));
  const __m256i probel_below = _mm256_set1_epi8(AsChar((kProbelLast + 1) ^ 0x80));
  const __m256i code_by_high = Table16(kCodeByHigh);
  const __m256i code_by_low = Table16(kCodeByLow);
  const __m256i weight_by_code = Table16(kWeightByCode);
  const __m256i low_nibble = _mm256_set1_epi8(0x0F);
  const __m256i bit_of_high = Table16(kBitOfHigh);
  const __m256i rus_set = Table16(table.rus);
  const __m256i replaced_set = Table16(table.replaced);
  const __m256i ill_formed_set = Table16(table.ill_formed);
  const __m256i lf = _mm256_set1_epi8('\n');
  const __m256i cr = _mm256_set1_epi8('\r');

  __m256i eng = zero, mathz16 = zero, rus = zero, probel = zero, replaced = zero,
          ill_formed = zero, breaks = zero;
  std::size_t steps = size / kStep;
  const unsigned char* p = data;
  while (steps > 0) {
    std::size_t byte_run = steps < kStepsPerByteFlush ? steps : kStepsPerByteFlush;
    steps -= byte_run;
    __m256i rus8 = zero, probel8 = zero, replaced8 = zero, ill_formed8 = zero, breaks8 = zero;
    while (byte_run > 0) {
      const std::size_t run = byte_run < kStepsPerNibbleFlush ? byte_run : kStepsPerNibbleFlush;
      byte_run -= run;
      __m256i weights = zero;
      for (std::size_t i = 0; i < run; ++i, p += kStep) {
        _mm_prefetch(reinterpret_cast<const char*>(p + kPrefetchDistance), _MM_HINT_T0);
        for (std::size_t half = 0; half < kStep; half += 32) {
          const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + half));
          const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + half - 1));
          const __m256i flipped = _mm256_xor_si256(b, sign_bit);
          probel8 = _mm256_sub_epi8(probel8, _mm256_cmpgt_epi8(probel_below, flipped));
          const __m256i high = _mm256_and_si256(_mm256_srli_epi16(b, 4), low_nibble);
          const __m256i code = _mm256_and_si256(_mm256_shuffle_epi8(code_by_high, high),
                                                _mm256_shuffle_epi8(code_by_low, b));
          weights = _mm256_add_epi8(weights, _mm256_shuffle_epi8(weight_by_code, code));
          // A set's byte for the low nibble, masked by the high nibble's bit:
          // nonzero for a member, and 0 for every byte below 0x80.
          const __m256i bit = _mm256_shuffle_epi8(bit_of_high, high);
          const __m256i low = _mm256_and_si256(b, low_nibble);
          const auto member = [&](__m256i set) {
            return _mm256_min_epu8(_mm256_and_si256(_mm256_shuffle_epi8(set, low), bit), one);
          };
          rus8 = _mm256_add_epi8(rus8, member(rus_set));
          replaced8 = _mm256_add_epi8(replaced8, member(replaced_set));
          if constexpr (kWithIllFormed) ill_formed8 = _mm256_add_epi8(ill_formed8, member(ill_formed_set));
          breaks8 = _mm256_sub_epi8(breaks8, _mm256_xor_si256(_mm256_cmpeq_epi8(b, lf),
                                                              _mm256_cmpeq_epi8(before, cr)));
        }
      }
      const __m256i both = _mm256_sad_epu8(weights, zero);
      const __m256i latin = _mm256_sad_epu8(_mm256_and_si256(weights, low_nibble), zero);
      eng = _mm256_add_epi64(eng, latin);
      mathz16 = _mm256_add_epi64(mathz16, _mm256_sub_epi64(both, latin));
    }
    rus = _mm256_add_epi64(rus, _mm256_sad_epu8(rus8, zero));
    probel = _mm256_add_epi64(probel, _mm256_sad_epu8(probel8, zero));
    replaced = _mm256_add_epi64(replaced, _mm256_sad_epu8(replaced8, zero));
    ill_formed = _mm256_add_epi64(ill_formed, _mm256_sad_epu8(ill_formed8, zero));
    breaks = _mm256_add_epi64(breaks, _mm256_sad_epu8(breaks8, zero));
  }

  const std::size_t length = size / kStep * kStep;
  const std::uint64_t e = Sum(eng), r = Sum(rus), m = Sum(mathz16) / 16, s = Sum(probel);
  tally.counts.eng += e;
  tally.counts.rus += r;
  tally.counts.mathz += m;
  tally.counts.probel += s;
  tally.counts.znak += length - e - r - m - s;
  tally.replaced += Sum(replaced);
  tally.ill_formed += Sum(ill_formed);
  tally.break_steps += Sum(breaks);
  return length;
}

}  // namespace

std::size_t CountBlocksAvx2(const unsigned char* data, std::size_t size,
                            const TSingleByteTable& table, TSingleByteTally& tally) {
  return table.any_ill_formed ? CountBlocks<true>(data, size, table, tally)
                              : CountBlocks<false>(data, size, table, tally);
}

}  // namespace ruseng::single_byte

#endif  // RUSENG_HAVE_SINGLE_BYTE_X86_KERNELS
