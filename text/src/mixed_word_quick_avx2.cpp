// The quick pass with AVX2; compiled with -mavx2, called only where the AVX2
// census kernel runs.
#include <immintrin.h>

#include "mixed_word_quick.h"

namespace ruseng::mixed_words {
namespace {

__m256i Set(int byte) { return _mm256_set1_epi8(static_cast<char>(byte)); }

// Bytes of `v` at most `most`, unsigned.
__m256i AtMost(__m256i v, int most) { return _mm256_cmpeq_epi8(_mm256_min_epu8(v, Set(most)), v); }

TQuickMasks MasksAvx2(const unsigned char* p) {
  TQuickMasks m;
  for (int k = 0; k < 2; ++k) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * k));
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * k + 1));
    const __m256i latin = AtMost(_mm256_sub_epi8(_mm256_or_si256(v, Set(0x20)), Set('a')), 25);
    const __m256i cyrillic = AtMost(_mm256_sub_epi8(v, Set(0xD0)), 4);
    const __m256i leads = _mm256_cmpeq_epi8(_mm256_max_epu8(v, Set(0xC0)), v);
    // C2 but before AA or BA, which differ by the bit 0x10 alone.
    const __m256i c2 =
        _mm256_andnot_si256(_mm256_cmpeq_epi8(_mm256_or_si256(next, Set(0x10)), Set(0xBA)),
                            _mm256_cmpeq_epi8(v, Set(0xC2)));
    const __m256i e2 =
        _mm256_and_si256(_mm256_cmpeq_epi8(v, Set(0xE2)), _mm256_cmpeq_epi8(next, Set(0x80)));
    const __m256i other =
        _mm256_andnot_si256(_mm256_or_si256(cyrillic, _mm256_or_si256(c2, e2)), leads);
    const __m256i spaces = AtMost(v, 0x20);
    const auto bits = [k](__m256i mask) {
      return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(mask)))
             << (32 * k);
    };
    m.latin |= bits(latin);
    m.cyrillic |= bits(cyrillic);
    m.other |= bits(other);
    m.spaces |= bits(spaces);
  }
  return m;
}

}  // namespace

std::size_t QuickPassAvx2(const unsigned char* data, std::size_t size, std::uint8_t& scripts,
                          std::size_t& until) {
  return TakeBlocks(data, size, scripts, until,
                    [](const unsigned char* p) { return MasksAvx2(p); });
}

}  // namespace ruseng::mixed_words
