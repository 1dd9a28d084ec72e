// The quick pass with SSE2, which every x86-64 CPU has.
#include <emmintrin.h>

#include "mixed_word_quick.h"

namespace ruseng::mixed_words {
namespace {

// Bytes 0xC0-0xFF.
__m128i Leads(__m128i v) {
  // SSE2 compares bytes as signed, so 0xC0-0xFF are -64 to -1: above -65 and below zero. 0xBF is
  // -65 and falls out, as ASCII does.
  return _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(-65)),
                       _mm_cmplt_epi8(v, _mm_setzero_si128()));
}

TQuickMasks MasksSse2(const unsigned char* p) {
  TQuickMasks m;
  for (int k = 0; k < 4; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    // Each byte's successor, so the two-byte tests work across vector edges. At k = 3 this load
    // reaches p[64], so 65 bytes must be readable from p.
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k + 1));
    // Setting 0x20 folds A-Z onto a-z. `@` becomes 0x60, just below `a`, and bytes from 0x80 up
    // stay negative, so both fail the range.
    const __m128i low = _mm_or_si128(v, _mm_set1_epi8(0x20));
    const __m128i latin = _mm_and_si128(_mm_cmpgt_epi8(low, _mm_set1_epi8('a' - 1)),
                                        _mm_cmplt_epi8(low, _mm_set1_epi8('z' + 1)));
    // 0xD0-0xD4, as signed bytes.
    const __m128i cyrillic =
        _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(-49)), _mm_cmplt_epi8(v, _mm_set1_epi8(-43)));
    // C2 AA and C2 BA are Latin letters (U+00AA, U+00BA), so they stay out of this mask and land
    // in `other`.
    const __m128i c2 =
        _mm_andnot_si128(_mm_or_si128(_mm_cmpeq_epi8(next, _mm_set1_epi8(static_cast<char>(0xAA))),
                                      _mm_cmpeq_epi8(next, _mm_set1_epi8(static_cast<char>(0xBA)))),
                         _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xC2))));
    const __m128i e2 = _mm_and_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xE2))),
                                     _mm_cmpeq_epi8(next, _mm_set1_epi8(static_cast<char>(0x80))));
    const __m128i other = _mm_andnot_si128(_mm_or_si128(cyrillic, _mm_or_si128(c2, e2)), Leads(v));
    const __m128i spaces =
        _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(-1)), _mm_cmplt_epi8(v, _mm_set1_epi8(0x21)));
    const auto bits = [k](__m128i mask) {
      // Widened before the shift, which reaches 48: byte 3 at k = 2 becomes bit 35.
      return static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(mask)))
             << (16 * k);
    };
    m.latin |= bits(latin);
    m.cyrillic |= bits(cyrillic);
    m.other |= bits(other);
    m.spaces |= bits(spaces);
  }
  return m;
}

}  // namespace

std::size_t QuickPassSse2(const unsigned char* data, std::size_t size, std::uint8_t& scripts,
                          std::size_t& until) {
  return TakeBlocks(data, size, scripts, until,
                    [](const unsigned char* p) { return MasksSse2(p); });
}

}  // namespace ruseng::mixed_words
