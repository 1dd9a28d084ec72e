// The UTF-8 validity check with AVX2: each byte and the one before it are
// looked up by their nibbles in three tables of the errors a pair of bytes
// can show (too short, too long, overlong, surrogate, too large, a
// continuation after a continuation), whose AND is nonzero only where the
// pair is wrong; the third and fourth bytes of a sequence are checked
// against the leads two and three bytes back. Only this file is compiled
// with AVX2; it is called after checking the CPU.
#include "utf8_kernel_list.h"

#if RUSENG_HAVE_UTF8_X86_KERNELS
#include <immintrin.h>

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

__m256i Table(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3, std::uint8_t b4,
              std::uint8_t b5, std::uint8_t b6, std::uint8_t b7, std::uint8_t b8, std::uint8_t b9,
              std::uint8_t b10, std::uint8_t b11, std::uint8_t b12, std::uint8_t b13,
              std::uint8_t b14, std::uint8_t b15) {
  const auto c = [](std::uint8_t b) { return static_cast<char>(b); };
  return _mm256_setr_epi8(c(b0), c(b1), c(b2), c(b3), c(b4), c(b5), c(b6), c(b7), c(b8), c(b9),
                          c(b10), c(b11), c(b12), c(b13), c(b14), c(b15), c(b0), c(b1), c(b2),
                          c(b3), c(b4), c(b5), c(b6), c(b7), c(b8), c(b9), c(b10), c(b11), c(b12),
                          c(b13), c(b14), c(b15));
}

// The bytes of `v` shifted by `N` (1 to 3) from the end of `before`.
template <int N>
__m256i Previous(__m256i v, __m256i before) {
  return _mm256_alignr_epi8(v, _mm256_permute2x128_si256(before, v, 0x21), 16 - N);
}

struct TChecker {
  __m256i byte1_high, byte1_low, byte2_high, low_nibble, third_from, fourth_from, incomplete_from;
  __m256i error = _mm256_setzero_si256();
  __m256i before = _mm256_setzero_si256();
  __m256i incomplete = _mm256_setzero_si256();  // of `before`: a sequence it leaves open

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
        low_nibble(_mm256_set1_epi8(0x0F)),
        // Saturating subtraction leaves the high bit set only from E0 (two
        // back) and from F0 (three back): the bytes that need a third or a
        // fourth continuation there.
        third_from(_mm256_set1_epi8(static_cast<char>(0xE0 - 0x80))),
        fourth_from(_mm256_set1_epi8(static_cast<char>(0xF0 - 0x80))),
        // Above these in the last three places a vector leaves a sequence open.
        incomplete_from(_mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                         -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                         static_cast<char>(0xF0 - 1), static_cast<char>(0xE0 - 1),
                                         static_cast<char>(0xC0 - 1))) {}

  void Add(__m256i v) {
    if (_mm256_movemask_epi8(v) == 0) {
      // ASCII: only a sequence left open before it is wrong.
      error = _mm256_or_si256(error, incomplete);
      incomplete = _mm256_setzero_si256();
      before = v;
      return;
    }
    const __m256i prev1 = Previous<1>(v, before);
    const __m256i high1 = _mm256_and_si256(_mm256_srli_epi16(prev1, 4), low_nibble);
    const __m256i high2 = _mm256_and_si256(_mm256_srli_epi16(v, 4), low_nibble);
    const __m256i special = _mm256_and_si256(
        _mm256_and_si256(_mm256_shuffle_epi8(byte1_high, high1),
                         _mm256_shuffle_epi8(byte1_low, _mm256_and_si256(prev1, low_nibble))),
        _mm256_shuffle_epi8(byte2_high, high2));
    const __m256i third = _mm256_subs_epu8(Previous<2>(v, before), third_from);
    const __m256i fourth = _mm256_subs_epu8(Previous<3>(v, before), fourth_from);
    const __m256i must_continue =
        _mm256_and_si256(_mm256_or_si256(third, fourth), _mm256_set1_epi8(static_cast<char>(0x80)));
    error = _mm256_or_si256(error, _mm256_xor_si256(must_continue, special));
    incomplete = _mm256_subs_epu8(v, incomplete_from);
    before = v;
  }

  bool Valid() const { return _mm256_testz_si256(error, error) != 0; }
};

}  // namespace

bool IsValidUtf8Avx2(const unsigned char* data, std::size_t size) {
  TChecker checker;
  std::size_t at = 0;
  for (; size - at >= 64; at += 64) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at + 32));
    if (_mm256_movemask_epi8(_mm256_or_si256(a, b)) == 0) {
      // ASCII: only a sequence left open before it is wrong.
      checker.error = _mm256_or_si256(checker.error, checker.incomplete);
      checker.incomplete = _mm256_setzero_si256();
      checker.before = b;
      continue;
    }
    checker.Add(a);
    checker.Add(b);
    if ((at & 4095) == 0 && !checker.Valid()) return false;
  }
  // The rest after zeros, which end a sequence left open as a wrong one.
  alignas(32) unsigned char last[64] = {};
  for (std::size_t k = at; k < size; ++k) last[k - at] = data[k];
  checker.Add(_mm256_load_si256(reinterpret_cast<const __m256i*>(last)));
  checker.Add(_mm256_load_si256(reinterpret_cast<const __m256i*>(last + 32)));
  checker.error = _mm256_or_si256(checker.error, checker.incomplete);
  return checker.Valid();
}

}  // namespace ruseng::utf8_kernels

#endif  // RUSENG_HAVE_UTF8_X86_KERNELS
