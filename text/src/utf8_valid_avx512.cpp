// The UTF-8 validity check with AVX-512 (BW): the AVX2 check's tables and
// steps, 64 bytes at a time. Each byte and the one before it are looked up
// by their nibbles in three tables of the errors a pair of bytes can show,
// whose AND is nonzero only where the pair is wrong; the third and fourth
// bytes of a sequence are checked against the leads two and three bytes
// back. Only this file is compiled with AVX-512; it is called after
// checking the CPU.
#include "utf8_kernel_list.h"

#if RUSENG_HAVE_UTF8_X86_KERNELS
#include <immintrin.h>

#include <array>

namespace ruseng::utf8_kernels {
namespace {

// The errors, one bit each, as the pair (byte before, byte) shows them.
constexpr std::uint8_t kTooShort = 1 << 0;      // 11______ 0_______ or 11______ 11______
constexpr std::uint8_t kTooLong = 1 << 1;       // 0_______ 10______
constexpr std::uint8_t kOverlong3 = 1 << 2;     // 11100000 100_____
constexpr std::uint8_t kTooLarge = 1 << 3;      // 11110100 1001____ and above
constexpr std::uint8_t kSurrogate = 1 << 4;     // 11101101 101_____
constexpr std::uint8_t kOverlong2 = 1 << 5;     // 1100000_ 10______
constexpr std::uint8_t kTooLarge1000 = 1 << 6;  // 11110101 1000____ and above
constexpr std::uint8_t kOverlong4 = 1 << 6;     // 11110000 1000____
constexpr std::uint8_t kTwoConts = 1 << 7;      // 10______ 10______
// The errors that the low nibble of the byte before does not tell.
constexpr std::uint8_t kCarry = kTooShort | kTooLong | kTwoConts;

// A table of 16 entries in each 128-bit lane, for the in-lane byte shuffle.
__m512i Table(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3, std::uint8_t b4,
              std::uint8_t b5, std::uint8_t b6, std::uint8_t b7, std::uint8_t b8, std::uint8_t b9,
              std::uint8_t b10, std::uint8_t b11, std::uint8_t b12, std::uint8_t b13,
              std::uint8_t b14, std::uint8_t b15) {
  const std::uint8_t lane[16] = {b0, b1, b2, b3, b4, b5, b6, b7, b8, b9, b10, b11, b12, b13, b14, b15};
  std::array<std::uint8_t, 64> table;
  for (std::size_t k = 0; k < table.size(); ++k) table[k] = lane[k % 16];
  return _mm512_loadu_si512(table.data());
}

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

// Above these in the last three places a vector leaves a sequence open;
// elsewhere nothing is above them.
constexpr auto kIncompleteFrom = [] {
  std::array<unsigned char, 64> from{};
  from.fill(0xFF);
  from[61] = 0xF0 - 1;
  from[62] = 0xE0 - 1;
  from[63] = 0xC0 - 1;
  return from;
}();

struct TChecker {
  __m512i byte1_high, byte1_low, byte2_high, low_nibble, third_from, fourth_from, incomplete_from;
  __m512i error = _mm512_setzero_si512();
  __m512i before = _mm512_setzero_si512();
  __m512i incomplete = _mm512_setzero_si512();  // of `before`: a sequence it leaves open

  TChecker()
      : byte1_high(Table(kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,
                         kTooLong, kTwoConts, kTwoConts, kTwoConts, kTwoConts,
                         kTooShort | kOverlong2, kTooShort, kTooShort | kOverlong3 | kSurrogate,
                         kTooShort | kTooLarge | kTooLarge1000 | kOverlong4)),
        byte1_low(Table(kCarry | kOverlong3 | kOverlong2 | kOverlong4, kCarry | kOverlong2, kCarry,
                        kCarry, kCarry | kTooLarge, kCarry | kTooLarge | kTooLarge1000,
                        kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
                        kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
                        kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
                        kCarry | kTooLarge | kTooLarge1000,
                        kCarry | kTooLarge | kTooLarge1000 | kSurrogate,
                        kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000)),
        byte2_high(Table(
            kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
            kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4,
            kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge,
            kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
            kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge, kTooShort, kTooShort,
            kTooShort, kTooShort)),
        low_nibble(_mm512_set1_epi8(0x0F)),
        // Saturating subtraction leaves the high bit set only from E0 (two
        // back) and from F0 (three back): the bytes that need a third or a
        // fourth continuation there.
        third_from(_mm512_set1_epi8(static_cast<char>(0xE0 - 0x80))),
        fourth_from(_mm512_set1_epi8(static_cast<char>(0xF0 - 0x80))),
        // Above these in the last three places a vector leaves a sequence
        // open; elsewhere nothing is above 0xFF.
        incomplete_from(_mm512_loadu_si512(kIncompleteFrom.data())) {}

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
