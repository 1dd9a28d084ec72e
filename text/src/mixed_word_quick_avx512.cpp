// The quick pass with AVX-512 BW: a block is one vector and each mask one
// mask register. Compiled with -mavx512f -mavx512bw, called only where the
// AVX-512 census kernel runs.
#include <immintrin.h>

#include "mixed_word_quick.h"

namespace ruseng::mixed_words {
namespace {

__m512i Set(int byte) { return _mm512_set1_epi8(static_cast<char>(byte)); }

// Bytes from `first` on, `count` of them.
__mmask64 Range(__m512i v, int first, int count) {
  return _mm512_cmplt_epu8_mask(_mm512_sub_epi8(v, Set(first)), Set(count));
}

TQuickMasks MasksAvx512(const unsigned char* p) {
  const __m512i v = _mm512_loadu_si512(p);
  const __m512i next = _mm512_loadu_si512(p + 1);
  const __mmask64 cyrillic = Range(v, 0xD0, 5);
  // C2 but before AA or BA, which differ by the bit 0x10 alone.
  const __mmask64 c2 = _mm512_mask_cmpneq_epi8_mask(_mm512_cmpeq_epi8_mask(v, Set(0xC2)),
                                                    _mm512_or_si512(next, Set(0x10)), Set(0xBA));
  const __mmask64 e2 =
      _mm512_mask_cmpeq_epi8_mask(_mm512_cmpeq_epi8_mask(v, Set(0xE2)), next, Set(0x80));
  TQuickMasks m;
  m.latin = Range(_mm512_or_si512(v, Set(0x20)), 'a', 26);
  m.cyrillic = cyrillic;
  m.other = _mm512_cmpge_epu8_mask(v, Set(0xC0)) & ~(cyrillic | c2 | e2);
  m.spaces = _mm512_cmple_epu8_mask(v, Set(0x20));
  return m;
}

}  // namespace

std::size_t QuickPassAvx512(const unsigned char* data, std::size_t size, std::uint8_t& scripts,
                            std::size_t& until) {
  return TakeBlocks(data, size, scripts, until,
                    [](const unsigned char* p) { return MasksAvx512(p); });
}

}  // namespace ruseng::mixed_words
