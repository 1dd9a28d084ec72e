// The single-byte census over 64-byte vectors with AVX-512 (BW and VBMI):
// each byte's code looked up in its table of 256 with two byte permutes, the
// class bits and the replacements tested into masks and counted, the line
// breaks in the same pass. Only this file is compiled with AVX-512; the
// dispatcher calls it after checking the CPU.
#include "ruseng/internal/byte_codes.h"
#include "single_byte_kernel_list.h"

#if RUSENG_HAVE_SINGLE_BYTE_X86_KERNELS
#include <immintrin.h>

namespace ruseng::single_byte {
namespace {

constexpr std::size_t kVector = 64;
constexpr std::size_t kPrefetchDistance = 2048;

std::uint64_t Count(__mmask64 mask) {
  return static_cast<std::uint64_t>(__builtin_popcountll(_cvtmask64_u64(mask)));
}

template <bool kWithIllFormed>
std::size_t CountBlocks(const unsigned char* data, std::size_t size, const TSingleByteTable& table,
                        TSingleByteTally& tally) {
  using namespace byte_codes;
  const std::uint8_t* const codes = table.codes;
  const __m512i low_half_0 = _mm512_loadu_si512(codes);
  const __m512i low_half_1 = _mm512_loadu_si512(codes + 64);
  const __m512i high_half_0 = _mm512_loadu_si512(codes + 128);
  const __m512i high_half_1 = _mm512_loadu_si512(codes + 192);
  const __m512i eng_bit = _mm512_set1_epi8(kEng), mathz_bit = _mm512_set1_epi8(kMathz),
                probel_bit = _mm512_set1_epi8(kProbel), rus_bit = _mm512_set1_epi8(kRus),
                replaced_bit = _mm512_set1_epi8(TSingleByteTable::kCodeReplaced),
                ill_formed_bit = _mm512_set1_epi8(TSingleByteTable::kCodeIllFormed);
  const __m512i lf = _mm512_set1_epi8('\n'), cr = _mm512_set1_epi8('\r');

  std::uint64_t eng = 0, mathz = 0, probel = 0, rus = 0, replaced = 0, ill_formed = 0, breaks = 0;
  const std::size_t length = size / kVector * kVector;
  for (std::size_t i = 0; i < length; i += kVector) {
    _mm_prefetch(reinterpret_cast<const char*>(data + i + kPrefetchDistance), _MM_HINT_T0);
    const __m512i b = _mm512_loadu_si512(data + i);
    const __m512i before = _mm512_loadu_si512(data + i - 1);
    // The permutes take the low 7 bits; the top bit picks the half.
    const __m512i code = _mm512_mask_blend_epi8(
        _mm512_movepi8_mask(b), _mm512_permutex2var_epi8(low_half_0, b, low_half_1),
        _mm512_permutex2var_epi8(high_half_0, b, high_half_1));
    eng += Count(_mm512_test_epi8_mask(code, eng_bit));
    mathz += Count(_mm512_test_epi8_mask(code, mathz_bit));
    probel += Count(_mm512_test_epi8_mask(code, probel_bit));
    rus += Count(_mm512_test_epi8_mask(code, rus_bit));
    replaced += Count(_mm512_test_epi8_mask(code, replaced_bit));
    if constexpr (kWithIllFormed) ill_formed += Count(_mm512_test_epi8_mask(code, ill_formed_bit));
    breaks += Count(_kxor_mask64(_mm512_cmpeq_epi8_mask(b, lf), _mm512_cmpeq_epi8_mask(before, cr)));
  }
  tally.counts.eng += eng;
  tally.counts.rus += rus;
  tally.counts.mathz += mathz;
  tally.counts.probel += probel;
  tally.counts.znak += length - eng - rus - mathz - probel;
  tally.replaced += replaced;
  tally.ill_formed += ill_formed;
  tally.break_steps += breaks;
  return length;
}

}  // namespace

std::size_t CountBlocksAvx512(const unsigned char* data, std::size_t size,
                              const TSingleByteTable& table, TSingleByteTally& tally) {
  return table.any_ill_formed ? CountBlocks<true>(data, size, table, tally)
                              : CountBlocks<false>(data, size, table, tally);
}

}  // namespace ruseng::single_byte

#endif  // RUSENG_HAVE_SINGLE_BYTE_X86_KERNELS
