// TextFromUnicode's vector routine over blocks of 32 units with AVX2. Only
// this file is compiled with AVX2; the dispatcher calls it after checking
// the CPU.
#include "bridge_kernel_list.h"

#if RUSENG_HAVE_BRIDGE_X86_KERNELS
#include <immintrin.h>

namespace ruseng::bridge {
namespace {

constexpr std::size_t kBlock = 32;

unsigned LowestSetBit(unsigned mask) { return static_cast<unsigned>(__builtin_ctz(mask)); }

// The bytes of 16 units and which of them are plain: ASCII other than CR
// and LF, or U+0410-U+044F (byte = unit - 0x350). Unsigned ranges are
// tested as signed ones: x ^ 0x8000 (or x + 0x8000 - base) keeps their order.
__m256i Plain(__m256i units, __m256i& bytes) {
  const __m256i ascii = _mm256_cmpgt_epi16(_mm256_set1_epi16(-0x7F80),  // 0x80 - 0x8000
                                           _mm256_xor_si256(units, _mm256_set1_epi16(-0x8000)));
  const __m256i cyrillic =
      _mm256_cmpgt_epi16(_mm256_set1_epi16(-0x7FC0),                           // 0x40 - 0x8000
                         _mm256_add_epi16(units, _mm256_set1_epi16(0x7BF0)));  // 0x8000 - 0x410
  const __m256i line_break = _mm256_or_si256(_mm256_cmpeq_epi16(units, _mm256_set1_epi16('\n')),
                                             _mm256_cmpeq_epi16(units, _mm256_set1_epi16('\r')));
  bytes = _mm256_sub_epi16(units, _mm256_and_si256(cyrillic, _mm256_set1_epi16(0x350)));
  return _mm256_or_si256(_mm256_andnot_si256(line_break, ascii), cyrillic);
}

}  // namespace

std::size_t ConvertRunAvx2(const char16_t* in, std::size_t size, std::size_t stop, char*& out,
                           TTally& tally) {
  std::size_t i = 0;
  char* p = out;
  while (i < stop) {
    if (i + kBlock <= size) {
      __m256i bytes_a, bytes_b;
      const __m256i plain_a =
          Plain(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i)), bytes_a);
      const __m256i plain_b =
          Plain(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i + 16)), bytes_b);
      // The packs work within 128-bit lanes; 0xD8 puts the quarters in order.
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(p),
                          _mm256_permute4x64_epi64(_mm256_packus_epi16(bytes_a, bytes_b), 0xD8));
      const auto plain = static_cast<unsigned>(_mm256_movemask_epi8(
          _mm256_permute4x64_epi64(_mm256_packs_epi16(plain_a, plain_b), 0xD8)));
      if (plain == 0xFFFFFFFFu) {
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
