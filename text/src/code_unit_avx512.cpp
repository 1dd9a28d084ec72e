// The code unit census's block routines with AVX-512 F and BW: 32 code
// points a vector as 16-bit lanes. A step of plain characters weighs its
// ASCII by a table lookup; a step with another character, and the last
// units (read with a masked load), count each class as a mask. Only this file is compiled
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

// The classes of ASCII as weights in the four nibbles of a 16-bit lane:
// Latin, arithmetic, 00-20, and CR and LF; a lane sums 15 steps of them.
constexpr std::size_t kStepsPerFold = 15;
struct alignas(64) TWeights {
  std::uint16_t of[128];
};
constexpr TWeights MakeWeights() {
  TWeights weights{};
  for (unsigned c = 0; c < 128; ++c) {
    const TCharClass class_of = kCharClassTable[c];
    weights.of[c] = class_of == TCharClass::Eng      ? 0x0001
                    : class_of == TCharClass::Mathz  ? 0x0010
                    : class_of == TCharClass::Probel ? (c == '\r' || c == '\n' ? 0x1100 : 0x0100)
                                                     : 0;
  }
  return weights;
}
inline constexpr TWeights kWeights = MakeWeights();
static_assert(kWeights.of['a'] == 1 && kWeights.of['7'] == 0x10 && kWeights.of['\n'] == 0x1100 &&
              kWeights.of[' '] == 0x100 && kWeights.of['?'] == 0);

// The sum of the 16-bit lanes.
std::uint64_t Sum(__m512i v) {
  const __m512i pairs = _mm512_madd_epi16(v, _mm512_set1_epi16(1));
  const __m256i eight = _mm256_add_epi32(_mm512_maskz_extracti64x4_epi64(0xF, pairs, 0),
                                         _mm512_maskz_extracti64x4_epi64(0xF, pairs, 1));
  const __m128i four =
      _mm_add_epi32(_mm256_castsi256_si128(eight), _mm256_extracti128_si256(eight, 1));
  const __m128i two = _mm_add_epi32(four, _mm_unpackhi_epi64(four, four));
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(two) + _mm_extract_epi32(two, 1));
}

// GCC 12 rebuilds constants inside the loop when registers run short; an
// empty asm makes each one a value it cannot see through, kept in a register
// or reloaded from the stack.
__m512i Kept(__m512i constant) {
  asm("" : "+v"(constant));
  return constant;
}

template <typename TUnit>
std::size_t CountUnits(const TUnit* data, std::size_t size, bool after_cr, TCounts& counts,
                       std::uint64_t& replaced) {
  const auto set1 = [](unsigned x) { return Kept(_mm512_set1_epi16(static_cast<short>(x))); };
  const __m512i ascii_end = set1(0x80), cyrillic_first = set1(kCyrillicFirst),
                cyrillic_count = set1(kCyrillicCount), case_bit = set1(kCaseBit),
                latin_first = set1(kLatinFirst), latin_count = set1(kLatinCount),
                mathz_first = set1(kMathzFirst), mathz_count = set1(kMathzCount),
                pair_bit = set1(kPairBit), comma_stop = set1(kCommaStop),
                backslash_caret = set1(kBackslashCaret), space_last = set1(kSpaceLast),
                lf = set1('\n'), cr = set1('\r'), top_of_ascii = set1(0x40), nibble = set1(0x000F),
                minus_one = set1(0xFFFF);
  const __m512i weights_0 = Kept(_mm512_load_si512(kWeights.of)),
                weights_1 = Kept(_mm512_load_si512(kWeights.of + 32)),
                weights_2 = Kept(_mm512_load_si512(kWeights.of + 64)),
                weights_3 = Kept(_mm512_load_si512(kWeights.of + 96));
  TTally tally;
  __m512i weights = _mm512_setzero_si512(), ascii_lanes = _mm512_setzero_si512();
  std::size_t since_fold = 0;
  const auto fold = [&] {
    tally.eng += Sum(_mm512_and_si512(weights, nibble));
    tally.mathz += Sum(_mm512_and_si512(_mm512_srli_epi16(weights, 4), nibble));
    tally.spaces += Sum(_mm512_and_si512(_mm512_srli_epi16(weights, 8), nibble));
    tally.breaks += Sum(_mm512_srli_epi16(weights, 12));
    tally.ascii += Sum(ascii_lanes);
    weights = ascii_lanes = _mm512_setzero_si512();
    since_fold = 0;
  };
  __mmask32 cr_before = after_cr ? 1 : 0;
  std::size_t i = 0;
  for (;;) {
    // Steps of plain characters only: ASCII by its weights, the rest letters.
    for (; size - i >= kLanes; i += kLanes) {
      const __m512i u = Load(data + i, ~__mmask32{0});
      const __mmask32 ascii = _mm512_cmplt_epu16_mask(u, ascii_end);
      const __mmask32 cyrillic =
          _mm512_cmplt_epu16_mask(_mm512_sub_epi16(u, cyrillic_first), cyrillic_count);
      if ((ascii | cyrillic) != ~__mmask32{0}) break;
      const __m512i low = _mm512_permutex2var_epi16(weights_0, u, weights_1);
      const __m512i high = _mm512_permutex2var_epi16(weights_2, u, weights_3);
      weights = _mm512_mask_add_epi16(
          weights, ascii, weights,
          _mm512_mask_blend_epi16(_mm512_test_epi16_mask(u, top_of_ascii), low, high));
      ascii_lanes = _mm512_mask_sub_epi16(ascii_lanes, ascii, ascii_lanes, minus_one);
      const __mmask32 returns = _mm512_cmpeq_epi16_mask(u, cr);
      if ((returns | cr_before) != 0) [[unlikely]] {
        const __mmask32 line_feeds = _mm512_cmpeq_epi16_mask(u, lf);
        tally.cr_lf += Count(line_feeds & ((returns << 1) | cr_before));
      }
      cr_before = returns >> (kLanes - 1);
      if (++since_fold == kStepsPerFold) fold();
    }
    if (i == size) break;

    // A step with another character, or the last units: each class a mask.
    const std::size_t left = size - i;
    unsigned step = left >= kLanes ? kLanes : static_cast<unsigned>(left);
    __mmask32 keep = step == kLanes ? ~__mmask32{0} : (__mmask32{1} << step) - 1;
    const __m512i u = Load(data + i, keep);
    const __mmask32 ascii = _mm512_cmplt_epu16_mask(u, ascii_end);
    const __mmask32 cyrillic =
        _mm512_cmplt_epu16_mask(_mm512_sub_epi16(u, cyrillic_first), cyrillic_count);
    bool stopped = false;
    for (__mmask32 bits = ~(ascii | cyrillic) & keep; bits != 0; bits &= bits - 1) {
      const unsigned k = static_cast<unsigned>(__builtin_ctz(bits));
      if (!TakeOther(data[i + k], tally)) {
        keep = (__mmask32{1} << k) - 1;
        step = k;
        stopped = true;
        break;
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
    tally.eng += Count(eng);
    tally.mathz += Count(mathz);
    tally.spaces += Count(spaces);
    tally.breaks += Count(line_feeds | returns);
    tally.cr_lf += Count(line_feeds & ((returns << 1) | cr_before));
    cr_before = returns >> (kLanes - 1);
    i += step;
    if (stopped || i == size) break;
  }
  if (since_fold != 0) fold();
  tally.rus = LettersOf(tally, i);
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
