// The code unit census's block routines with SSE2: 8 code points a vector.
// Every x86-64 CPU has SSE2.
#include "code_unit_kernel.h"

#if RUSENG_HAVE_CODE_UNIT_X86_KERNELS
#include <emmintrin.h>

#include "code_unit_lanes.h"

namespace ruseng::code_units {
namespace {

// Supplies the SSE2 operations that CountLanes is built from, and three entry points that
// instantiate it for 8-, 16- and 32-bit units. The pointer type selects the Load overload, and
// each one yields eight 16-bit lanes in text order, so the counting itself is the same for all
// widths.
struct TSse2 {
  using V = __m128i;
  static constexpr unsigned kLanes = 8;

  static V Load(const std::uint8_t* p) {
    // Interleaving with zero bytes widens each byte to a lane: 0xE9 becomes 0x00E9. Just 8 bytes
    // are read, one per lane.
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                             _mm_setzero_si128());
  }
  static V Load(const char16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static V Load(const char32_t* p) {
    // No unsigned pack before SSE4.1: code points from U+10000 up are made
    // 0xFFFF, then all are moved down by 0x8000 for the signed pack and back.
    const auto narrow = [](__m128i v) {
      const __m128i small = _mm_cmpeq_epi32(_mm_srli_epi32(v, 16), _mm_setzero_si128());
      v = _mm_or_si128(_mm_and_si128(small, v), _mm_andnot_si128(small, _mm_set1_epi32(0xFFFF)));
      return _mm_sub_epi32(v, _mm_set1_epi32(0x8000));
    };
    const __m128i a = narrow(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    const __m128i b = narrow(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4)));
    // Flipping the top bit adds the 0x8000 back: U+0430 went in as -0x7BD0, packs to 0x8430 and
    // returns to 0x0430. Without the shift, the pack would saturate values above 0x7FFF.
    return _mm_xor_si128(_mm_packs_epi32(a, b), _mm_set1_epi16(-0x8000));
  }
  static V Set1(std::uint16_t x) { return _mm_set1_epi16(static_cast<short>(x)); }
  static V Add(V a, V b) { return _mm_add_epi16(a, b); }
  static V Sub(V a, V b) { return _mm_sub_epi16(a, b); }
  static V And(V a, V b) { return _mm_and_si128(a, b); }
  static V Or(V a, V b) { return _mm_or_si128(a, b); }
  static V Xor(V a, V b) { return _mm_xor_si128(a, b); }
  static V Eq(V a, V b) { return _mm_cmpeq_epi16(a, b); }
  static V SignedLess(V a, V b) { return _mm_cmpgt_epi16(b, a); }
  static V LaneIndex() { return _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7); }
  static V Before(V u, V previous) {
    // Byte shifts move towards higher lanes: lane 0 receives lane 7 of `previous`, so a CR ending
    // one vector is seen by an LF starting the next.
    return _mm_or_si128(_mm_slli_si128(u, 2), _mm_srli_si128(previous, 14));
  }
  static unsigned Bits(V v) { return static_cast<unsigned>(_mm_movemask_epi8(v)); }
  static std::uint64_t SumLanes(V v) {
    // Adds neighbouring lanes as signed 16-bit values into 32-bit sums, hence the fold before a
    // lane passes 32767; eight such lanes total at most 262136.
    const __m128i four = _mm_madd_epi16(v, _mm_set1_epi16(1));
    const __m128i two = _mm_add_epi32(four, _mm_unpackhi_epi64(four, four));
    const __m128i one = _mm_add_epi32(two, _mm_srli_epi64(two, 32));
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(one));
  }
};

}  // namespace

// Returns the units taken, fewer than `size` when TakeOther refuses one.
std::size_t CountLatin1Sse2(const std::uint8_t* data, std::size_t size, bool after_cr,
                            TCounts& counts, std::uint64_t& replaced) {
  return CountLanes<TSse2>(data, size, after_cr, counts, replaced);
}
std::size_t CountUcs2Sse2(const char16_t* data, std::size_t size, bool after_cr, TCounts& counts,
                          std::uint64_t& replaced) {
  return CountLanes<TSse2>(data, size, after_cr, counts, replaced);
}
std::size_t CountUcs4Sse2(const char32_t* data, std::size_t size, bool after_cr, TCounts& counts,
                          std::uint64_t& replaced) {
  return CountLanes<TSse2>(data, size, after_cr, counts, replaced);
}

}  // namespace ruseng::code_units

#endif  // RUSENG_HAVE_CODE_UNIT_X86_KERNELS
