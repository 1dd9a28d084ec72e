// TextFromUnicode's vector routine over blocks of 16 units with SSE2, which
// every x86-64 CPU has.
#include "bridge_kernel_list.h"

#if RUSENG_HAVE_BRIDGE_X86_KERNELS
#include <emmintrin.h>

namespace ruseng::bridge {
namespace {

constexpr std::size_t kBlock = 16;

unsigned LowestSetBit(unsigned mask) { return static_cast<unsigned>(__builtin_ctz(mask)); }

// The bytes of 8 units and which of them are plain: ASCII other than CR and
// LF, or U+0410-U+044F (byte = unit - 0x350). Unsigned ranges are tested as
// signed ones: x ^ 0x8000 (or x + 0x8000 - base) keeps their order.
__m128i Plain(__m128i units, __m128i& bytes) {
  const __m128i ascii = _mm_cmplt_epi16(_mm_xor_si128(units, _mm_set1_epi16(-0x8000)),
                                        _mm_set1_epi16(-0x7F80));  // 0x80 - 0x8000
  const __m128i cyrillic =
      _mm_cmplt_epi16(_mm_add_epi16(units, _mm_set1_epi16(0x7BF0)),  // 0x8000 - 0x410
                      _mm_set1_epi16(-0x7FC0));                      // 0x40 - 0x8000
  const __m128i line_break = _mm_or_si128(_mm_cmpeq_epi16(units, _mm_set1_epi16('\n')),
                                          _mm_cmpeq_epi16(units, _mm_set1_epi16('\r')));
  bytes = _mm_sub_epi16(units, _mm_and_si128(cyrillic, _mm_set1_epi16(0x350)));
  return _mm_or_si128(_mm_andnot_si128(line_break, ascii), cyrillic);
}

}  // namespace

std::size_t ConvertRunSse2(const char16_t* in, std::size_t size, std::size_t stop, char*& out,
                           TTally& tally) {
  std::size_t i = 0;
  char* p = out;
  while (i < stop) {
    if (i + kBlock <= size) {
      __m128i bytes_a, bytes_b;
      const __m128i plain_a =
          Plain(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)), bytes_a);
      const __m128i plain_b =
          Plain(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 8)), bytes_b);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(bytes_a, bytes_b));
      const auto plain =
          static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(plain_a, plain_b)));
      if (plain == 0xFFFFu) {
        i += kBlock;
        p += kBlock;
        continue;
      }
      const unsigned k = LowestSetBit(~plain);
      i += k;
      p += k;
      if (i >= stop) break;
    }
    if (!IsNfcInert(in[i])) {
      tally.inert = false;
      break;
    }
    i = ConvertOne(in, i, size, p, tally);
  }
  out = p;
  return i;
}

}  // namespace ruseng::bridge

#endif  // RUSENG_HAVE_BRIDGE_X86_KERNELS
