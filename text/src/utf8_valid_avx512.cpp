// The UTF-8 validity check with AVX-512 (BW): the AVX2 check's steps, 64
// bytes at a time. Each pair of bytes is looked up in the tables of
// utf8_valid_tables.h, and the third and fourth bytes of a sequence are
// checked against the leads two and three bytes back. Only this file is
// compiled with AVX-512; it is called after checking the CPU.
#include "utf8_kernel_list.h"
#include "utf8_valid_tables.h"

#if RUSENG_HAVE_UTF8_X86_KERNELS
#include <immintrin.h>

#include <array>

namespace ruseng::utf8_kernels {
namespace {

using namespace valid_tables;

// The tables in vector form, made once.
constexpr auto kByte1HighLanes = InEachLane<64>(kByte1High);
constexpr auto kByte1LowLanes = InEachLane<64>(kByte1Low);
constexpr auto kByte2HighLanes = InEachLane<64>(kByte2High);
constexpr auto kIncompleteFrom = IncompleteFrom<64>();

// A vector of the bytes of `bytes`.
__m512i Load(const std::array<std::uint8_t, 64>& bytes) { return _mm512_loadu_si512(bytes.data()); }

// `v` a lane up, the top lane of `before` in its lowest: the lane below each
// lane of `v`.
__m512i LanesBelow(__m512i v, __m512i before) {
  return _mm512_permutex2var_epi64(before, _mm512_setr_epi64(6, 7, 8, 9, 10, 11, 12, 13), v);
}

// The bytes of `v` shifted by `N` (1 to 3) from the end of `before`, with
// `below` = LanesBelow(v, before).
template <int N>
__m512i Previous(__m512i v, __m512i below) {
  return _mm512_alignr_epi8(v, below, 16 - N);
}

struct TChecker {
  __m512i byte1_high, byte1_low, byte2_high, low_nibble, third_from, fourth_from, incomplete_from;
  __m512i error = _mm512_setzero_si512();
  __m512i before = _mm512_setzero_si512();
  __m512i incomplete = _mm512_setzero_si512();  // of `before`: a sequence it leaves open

  TChecker()
      : byte1_high(Load(kByte1HighLanes)),
        byte1_low(Load(kByte1LowLanes)),
        byte2_high(Load(kByte2HighLanes)),
        low_nibble(_mm512_set1_epi8(0x0F)),
        third_from(_mm512_set1_epi8(static_cast<char>(kThirdFrom))),
        fourth_from(_mm512_set1_epi8(static_cast<char>(kFourthFrom))),
        incomplete_from(Load(kIncompleteFrom)) {}

  void Add(__m512i v) {
    const __m512i below = LanesBelow(v, before);
    const __m512i prev1 = Previous<1>(v, below);
    const __m512i high1 = _mm512_and_si512(_mm512_srli_epi16(prev1, 4), low_nibble);
    const __m512i high2 = _mm512_and_si512(_mm512_srli_epi16(v, 4), low_nibble);
    const __m512i special = _mm512_and_si512(
        _mm512_and_si512(_mm512_shuffle_epi8(byte1_high, high1),
                         _mm512_shuffle_epi8(byte1_low, _mm512_and_si512(prev1, low_nibble))),
        _mm512_shuffle_epi8(byte2_high, high2));
    const __m512i third = _mm512_subs_epu8(Previous<2>(v, below), third_from);
    const __m512i fourth = _mm512_subs_epu8(Previous<3>(v, below), fourth_from);
    const __m512i must_continue = _mm512_and_si512(_mm512_or_si512(third, fourth),
                                                   _mm512_set1_epi8(static_cast<char>(0x80)));
    error = _mm512_or_si512(error, _mm512_xor_si512(must_continue, special));
    incomplete = _mm512_subs_epu8(v, incomplete_from);
    before = v;
  }

  bool Valid() const { return _mm512_test_epi8_mask(error, error) == 0; }
};

}  // namespace

bool IsValidUtf8Avx512(const unsigned char* data, std::size_t size) {
  TChecker checker;
  std::size_t at = 0;
  for (; size - at >= 64; at += 64) {
    const __m512i v = _mm512_loadu_si512(data + at);
    if (_mm512_movepi8_mask(v) == 0) {
      // ASCII: only a sequence left open before it is wrong.
      checker.error = _mm512_or_si512(checker.error, checker.incomplete);
      checker.incomplete = _mm512_setzero_si512();
      checker.before = v;
      continue;
    }
    checker.Add(v);
    if ((at & 4095) == 0 && !checker.Valid()) return false;
  }
  // The rest after zeros, which end a sequence left open as a wrong one.
  const __m512i last = _mm512_maskz_loadu_epi8(
      size - at == 0 ? 0 : ~std::uint64_t{0} >> (64 - (size - at)), data + at);
  checker.Add(last);
  checker.error = _mm512_or_si512(checker.error, checker.incomplete);
  return checker.Valid();
}

}  // namespace ruseng::utf8_kernels

#endif  // RUSENG_HAVE_UTF8_X86_KERNELS
