// The code unit census's block routines with AVX2: 16 code points a vector.
// Only this file is compiled with AVX2; the census calls it after checking
// the CPU.
#include "code_unit_kernel.h"

#if RUSENG_HAVE_CODE_UNIT_X86_KERNELS
#include <immintrin.h>

#include "code_unit_lanes.h"

namespace ruseng::code_units {
namespace {

// The vector operations that CountLanes is instantiated with. Whatever the width of the unit, Load
// gives 16-bit lanes in text order, so one counting loop serves all three; each Load reads 16
// whole units, which must lie inside the text.
struct TAvx2 {
  using V = __m256i;
  static constexpr unsigned kLanes = 16;

  static V Load(const std::uint8_t* p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  }
  static V Load(const char16_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  }
  static V Load(const char32_t* p) {
    // The pack reads its input as signed, so a value from 0x80000000 up would become 0 and pass
    // for ASCII. The unsigned minimum first turns everything above 0xFFFF into 0xFFFF, which is
    // not plain.
    const __m256i top = _mm256_set1_epi32(0xFFFF);
    const __m256i a =
        _mm256_min_epu32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), top);
    const __m256i b =
        _mm256_min_epu32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 8)), top);
    // The pack works within 128-bit lanes; 0xD8 puts the quarters in order.
    return _mm256_permute4x64_epi64(_mm256_packus_epi32(a, b), 0xD8);
  }
  static V Set1(std::uint16_t x) { return _mm256_set1_epi16(static_cast<short>(x)); }
  static V Add(V a, V b) { return _mm256_add_epi16(a, b); }
  static V Sub(V a, V b) { return _mm256_sub_epi16(a, b); }
  static V And(V a, V b) { return _mm256_and_si256(a, b); }
  static V Or(V a, V b) { return _mm256_or_si256(a, b); }
  static V Xor(V a, V b) { return _mm256_xor_si256(a, b); }
  static V Eq(V a, V b) { return _mm256_cmpeq_epi16(a, b); }
  // AVX2 compares 16-bit lanes only for greater, hence the swapped operands.
  static V SignedLess(V a, V b) { return _mm256_cmpgt_epi16(b, a); }
  static V LaneIndex() {
    return _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  }
  // Each lane's predecessor in the text: lane 0 gets lane 15 of `previous`, lane k gets lane k - 1
  // of `u`. The byte shift stays within 128-bit halves, so the permutation first puts the half
  // that precedes each one beside it.
  static V Before(V u, V previous) {
    return _mm256_alignr_epi8(u, _mm256_permute2x128_si256(previous, u, 0x21), 14);
  }
  // Two bits a lane: a match in lane 3 sets bits 6 and 7, so bit positions and bit counts are
  // twice those of lanes.
  static unsigned Bits(V v) { return static_cast<unsigned>(_mm256_movemask_epi8(v)); }
  static std::uint64_t SumLanes(V v) {
    // The multiply-add takes lanes as signed: each must be below 0x8000, or it would be
    // subtracted.
    const __m256i pairs = _mm256_madd_epi16(v, _mm256_set1_epi16(1));
    const __m128i four =
        _mm_add_epi32(_mm256_castsi256_si128(pairs), _mm256_extracti128_si256(pairs, 1));
    const __m128i two = _mm_add_epi32(four, _mm_unpackhi_epi64(four, four));
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(two) + _mm_extract_epi32(two, 1));
  }
};

}  // namespace

// The unit type picks the Load. A result below `size` is where CountFromStop takes over.
std::size_t CountLatin1Avx2(const std::uint8_t* data, std::size_t size, bool after_cr,
                            TCounts& counts, std::uint64_t& replaced) {
  return CountLanes<TAvx2>(data, size, after_cr, counts, replaced);
}
std::size_t CountUcs2Avx2(const char16_t* data, std::size_t size, bool after_cr, TCounts& counts,
                          std::uint64_t& replaced) {
  return CountLanes<TAvx2>(data, size, after_cr, counts, replaced);
}
std::size_t CountUcs4Avx2(const char32_t* data, std::size_t size, bool after_cr, TCounts& counts,
                          std::uint64_t& replaced) {
  return CountLanes<TAvx2>(data, size, after_cr, counts, replaced);
}

}  // namespace ruseng::code_units

#endif  // RUSENG_HAVE_CODE_UNIT_X86_KERNELS
