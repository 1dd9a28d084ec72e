// The detector's probe over one 64-byte vector: the class of each byte from
// 0x80 up by one two-table byte permute, and each field a population count.
#include <immintrin.h>

#include "cyrillic_probe.h"

namespace ruseng::cyrillic_probe {

std::uint64_t FieldsAvx512(const unsigned char* p, std::size_t size, const unsigned char* lower) {
  // A masked load reads nothing past `size`, so a probe at the input's end
  // touches no byte beyond it.
  const __mmask64 in = size >= 64 ? ~__mmask64{0} : (__mmask64{1} << size) - 1;
  const __m512i bytes = _mm512_maskz_loadu_epi8(in, p);
  const __mmask64 high = _mm512_movepi8_mask(bytes);
  // The permute reads the low seven bits of each byte: 0x80 + i finds lower[i].
  const __m512i classes = _mm512_maskz_permutex2var_epi8(
      high, _mm512_loadu_si512(lower), bytes, _mm512_loadu_si512(lower + 64));
  std::uint64_t fields = static_cast<std::uint64_t>(_mm_popcnt_u64(high))
                         << (kFieldBits * kCandidates);
  for (std::size_t e = 0; e < kCandidates; ++e) {
    const __mmask64 letters =
        _mm512_test_epi8_mask(classes, _mm512_set1_epi8(static_cast<char>(1 << e)));
    fields |= static_cast<std::uint64_t>(_mm_popcnt_u64(letters)) << (kFieldBits * e);
  }
  return fields;
}

}  // namespace ruseng::cyrillic_probe
