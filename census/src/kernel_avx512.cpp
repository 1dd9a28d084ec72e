// The census over 64-byte vectors with AVX-512 (BW and VBMI): each byte's
// class code looked up in the table of 256 with two byte permutes, its bits
// tested into masks and the masks counted. Only this file is compiled with
// AVX-512; the dispatcher calls it after checking the CPU.
#include "ruseng/internal/byte_codes.h"
#include "ruseng/internal/census_blocks.h"

#if RUSENG_HAVE_X86_KERNELS
#include <immintrin.h>

namespace ruseng::kernels {
namespace {

constexpr std::size_t kVector = 64;
constexpr std::size_t kPrefetchDistance = 2048;

std::uint64_t Count(__mmask64 mask) {
  return static_cast<std::uint64_t>(__builtin_popcountll(_cvtmask64_u64(mask)));
}

}  // namespace

std::size_t CountBlocksAvx512(const unsigned char* data, std::size_t size, TCounts& counts) {
  using namespace byte_codes;
  const std::uint8_t* const codes = kWindows1251Codes.codes;
  const __m512i low_half_0 = _mm512_load_si512(codes);
  const __m512i low_half_1 = _mm512_load_si512(codes + 64);
  const __m512i high_half_0 = _mm512_load_si512(codes + 128);
  const __m512i high_half_1 = _mm512_load_si512(codes + 192);
  const __m512i eng_bit = _mm512_set1_epi8(kEng), mathz_bit = _mm512_set1_epi8(kMathz),
                probel_bit = _mm512_set1_epi8(kProbel), rus_bit = _mm512_set1_epi8(kRus);

  std::uint64_t eng = 0, mathz = 0, probel = 0, rus = 0;
  const std::size_t length = size / kVector * kVector;
  for (std::size_t i = 0; i < length; i += kVector) {
    _mm_prefetch(reinterpret_cast<const char*>(data + i + kPrefetchDistance), _MM_HINT_T0);
    const __m512i b = _mm512_loadu_si512(data + i);
    // The permutes take the low 7 bits; the top bit picks the half.
    const __m512i code =
        _mm512_mask_blend_epi8(_mm512_movepi8_mask(b), _mm512_permutex2var_epi8(low_half_0, b, low_half_1),
                               _mm512_permutex2var_epi8(high_half_0, b, high_half_1));
    eng += Count(_mm512_test_epi8_mask(code, eng_bit));
    mathz += Count(_mm512_test_epi8_mask(code, mathz_bit));
    probel += Count(_mm512_test_epi8_mask(code, probel_bit));
    rus += Count(_mm512_test_epi8_mask(code, rus_bit));
  }
  counts.eng += eng;
  counts.rus += rus;
  counts.mathz += mathz;
  counts.probel += probel;
  counts.znak += length - eng - rus - mathz - probel;
  return length;
}

}  // namespace ruseng::kernels

#endif  // RUSENG_HAVE_X86_KERNELS
