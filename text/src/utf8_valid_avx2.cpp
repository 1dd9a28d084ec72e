// The UTF-8 validity check with AVX2: each pair of bytes looked up in the
// tables of utf8_valid_tables.h, and the third and fourth bytes of a
// sequence checked against the leads two and three bytes back. Only this
// file is compiled with AVX2; it is called after checking the CPU.
#include "utf8_kernel_list.h"
#include "utf8_valid_tables.h"

#if RUSENG_HAVE_UTF8_X86_KERNELS
#include <immintrin.h>

namespace ruseng::utf8_kernels {
namespace {

using namespace valid_tables;

// The tables in vector form, made once.
constexpr auto kByte1HighLanes = InEachLane<32>(kByte1High);
constexpr auto kByte1LowLanes = InEachLane<32>(kByte1Low);
constexpr auto kByte2HighLanes = InEachLane<32>(kByte2High);
constexpr auto kIncompleteFrom = IncompleteFrom<32>();

// A vector of the bytes of `bytes`.
__m256i Load(const std::array<std::uint8_t, 32>& bytes) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes.data()));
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
      : byte1_high(Load(kByte1HighLanes)),
        byte1_low(Load(kByte1LowLanes)),
        byte2_high(Load(kByte2HighLanes)),
        low_nibble(_mm256_set1_epi8(0x0F)),
        third_from(_mm256_set1_epi8(static_cast<char>(kThirdFrom))),
        fourth_from(_mm256_set1_epi8(static_cast<char>(kFourthFrom))),
        incomplete_from(Load(kIncompleteFrom)) {}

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
