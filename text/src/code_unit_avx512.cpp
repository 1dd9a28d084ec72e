// The code unit census's block routines with AVX-512 F and BW: 32 code
// points a vector as 16-bit lanes, each class a mask register counted with
// POPCNT, the last units read with a masked load. Only this file is compiled
// with AVX-512; the census calls it after checking the CPU.
#include "code_unit_kernel.h"

#if RUSENG_HAVE_CODE_UNIT_X86_KERNELS
#include <immintrin.h>

namespace ruseng::code_units {
namespace {

constexpr unsigned kLanes = 32;

// Zero-masked forms throughout: GCC 12 warns that the plain forms read an
// undefined source.
__m512i Load(const std::uint8_t* p, __mmask32 valid) {
  return _mm512_cvtepu8_epi16(
      _mm512_maskz_extracti64x4_epi64(0xF, _mm512_maskz_loadu_epi8(valid, p), 0));
}
__m512i Load(const char16_t* p, __mmask32 valid) { return _mm512_maskz_loadu_epi16(valid, p); }
// Code points from U+10000 up become 0xFFFF, which is not plain.
__m512i Load(const char32_t* p, __mmask32 valid) {
  const __m512i top = _mm512_set1_epi32(0xFFFF);
  const __m512i low = _mm512_maskz_min_epu32(
      0xFFFF, _mm512_maskz_loadu_epi32(static_cast<__mmask16>(valid), p), top);
  const __m512i high = _mm512_maskz_min_epu32(
      0xFFFF, _mm512_maskz_loadu_epi32(static_cast<__mmask16>(valid >> 16), p + 16), top);
  // The pack works within 128-bit lanes, leaving quarters of low and high in
  // turn; the permutation puts them in order.
  return _mm512_maskz_permutexvar_epi64(0xFF, _mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7),
                                        _mm512_packus_epi32(low, high));
}

unsigned Count(__mmask32 mask) { return static_cast<unsigned>(__builtin_popcount(mask)); }

template <typename TUnit>
std::size_t CountUnits(const TUnit* data, std::size_t size, bool after_cr, TCounts& counts,
                       std::uint64_t& replaced) {
  const auto set1 = [](unsigned x) { return _mm512_set1_epi16(static_cast<short>(x)); };
  const __m512i ascii_end = set1(0x80), cyrillic_first = set1(kCyrillicFirst),
                cyrillic_count = set1(kCyrillicCount), case_bit = set1(kCaseBit),
                latin_first = set1(kLatinFirst), latin_count = set1(kLatinCount),
                mathz_first = set1(kMathzFirst), mathz_count = set1(kMathzCount),
                pair_bit = set1(kPairBit), comma_stop = set1(kCommaStop),
                backslash_caret = set1(kBackslashCaret), space_last = set1(kSpaceLast),
                lf = set1('\n'), cr = set1('\r');
  TTally tally;
  __mmask32 cr_before = after_cr ? 1 : 0;
  std::size_t i = 0;
  while (i < size) {
    const std::size_t left = size - i;
    unsigned step = left >= kLanes ? kLanes : static_cast<unsigned>(left);
    __mmask32 keep = step == kLanes ? ~__mmask32{0} : (__mmask32{1} << step) - 1;
    const __m512i u = Load(data + i, keep);
    const __mmask32 ascii = _mm512_cmplt_epu16_mask(u, ascii_end);
    const __mmask32 cyrillic =
        _mm512_cmplt_epu16_mask(_mm512_sub_epi16(u, cyrillic_first), cyrillic_count);
    bool stopped = false;
    if (const __mmask32 others = ~(ascii | cyrillic) & keep; others != 0) [[unlikely]] {
      for (__mmask32 bits = others; bits != 0; bits &= bits - 1) {
        const unsigned k = static_cast<unsigned>(__builtin_ctz(bits));
        if (!TakeOther(data[i + k], tally)) {
          keep = (__mmask32{1} << k) - 1;
          step = k;
          stopped = true;
          break;
        }
      }
    }
    const __mmask32 plain_ascii = ascii & keep;
    const __mmask32 eng = _mm512_mask_cmplt_epu16_mask(
        plain_ascii, _mm512_sub_epi16(_mm512_or_si512(u, case_bit), latin_first), latin_count);
    const __m512i paired = _mm512_or_si512(u, pair_bit);
    const __mmask32 mathz =
        _mm512_mask_cmplt_epu16_mask(plain_ascii, _mm512_sub_epi16(u, mathz_first), mathz_count) ^
        _mm512_mask_cmpeq_epi16_mask(plain_ascii, paired, comma_stop) ^
        _mm512_mask_cmpeq_epi16_mask(plain_ascii, paired, backslash_caret);
    const __mmask32 spaces = _mm512_mask_cmple_epu16_mask(plain_ascii, u, space_last);
    const __mmask32 line_feeds = _mm512_mask_cmpeq_epi16_mask(plain_ascii, u, lf);
    const __mmask32 returns = _mm512_mask_cmpeq_epi16_mask(plain_ascii, u, cr);
    tally.ascii += Count(plain_ascii);
    tally.rus += Count(cyrillic & keep);
    tally.eng += Count(eng);
    tally.mathz += Count(mathz);
    tally.spaces += Count(spaces);
    tally.breaks += Count(line_feeds | returns);
    tally.cr_lf += Count(line_feeds & ((returns << 1) | cr_before));
    cr_before = returns >> (kLanes - 1);
    i += step;
    if (stopped) break;
  }
  AddTally(tally, counts, replaced);
  return i;
}

}  // namespace

std::size_t CountLatin1Avx512(const std::uint8_t* data, std::size_t size, bool after_cr,
                              TCounts& counts, std::uint64_t& replaced) {
  return CountUnits(data, size, after_cr, counts, replaced);
}
std::size_t CountUcs2Avx512(const char16_t* data, std::size_t size, bool after_cr, TCounts& counts,
                            std::uint64_t& replaced) {
  return CountUnits(data, size, after_cr, counts, replaced);
}
std::size_t CountUcs4Avx512(const char32_t* data, std::size_t size, bool after_cr, TCounts& counts,
                            std::uint64_t& replaced) {
  return CountUnits(data, size, after_cr, counts, replaced);
}

}  // namespace ruseng::code_units

#endif  // RUSENG_HAVE_CODE_UNIT_X86_KERNELS
