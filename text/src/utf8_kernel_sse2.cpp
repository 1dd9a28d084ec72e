// The UTF-8 census's block routine with SSE2, the x86-64 baseline. SSE2 has
// no byte shuffle, so every class is a range test built from compares.
#include "utf8_kernel_list.h"

#if RUSENG_HAVE_UTF8_X86_KERNELS
#include <emmintrin.h>

namespace ruseng::utf8_kernels {
namespace {

constexpr std::size_t kVector = 16;
constexpr std::size_t kVectorsPerBlock = kBlock / kVector;
// A byte lane counter gains at most 1 per vector, 2 per block: 127 blocks.
constexpr std::size_t kBlocksPerFlush = 127;

std::uint64_t Sum(__m128i pair) {
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(pair)) +
         static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(pair, pair)));
}

// The bytes of `cur` moved up by one, with the last byte of `last` in front.
__m128i Previous(__m128i cur, __m128i last) {
  return _mm_or_si128(_mm_slli_si128(cur, 1), _mm_srli_si128(last, 15));
}

// Per-lane counts of up to kBlocksPerFlush blocks.
struct TLanes {
  __m128i eng;
  __m128i mathz;
  __m128i probel;    // bytes 00-20
  __m128i breaks;    // CR and LF bytes
  __m128i crlf;      // LF bytes after a CR
  __m128i leads;     // D0 and D1
  __m128i rus;       // continuations of U+0410-U+044F
  __m128i replaced;  // continuations of pairs with no Windows-1251 form
};

struct TConstants {
  __m128i case_bit = _mm_set1_epi8(0x20);
  // Signed compares test a range after a shift that moves its low end to
  // -128: 'a'..'z' to -128..-103 and '('..'9' (28-39) to -128..-111.
  __m128i eng_shift = _mm_set1_epi8(static_cast<char>(0x80 - 'a'));
  __m128i eng_end = _mm_set1_epi8(-128 + 26);
  __m128i mathz_shift = _mm_set1_epi8(static_cast<char>(0x80 - '('));
  __m128i mathz_end = _mm_set1_epi8(-128 + 18);
  // b | 2 sends the comma and full stop (2C, 2E) to 2E and the backslash
  // and caret (5C, 5E) to 5E; no other byte reaches either value.
  __m128i bit1 = _mm_set1_epi8(2);
  __m128i comma_stop = _mm_set1_epi8(0x2E);
  __m128i backslash_caret = _mm_set1_epi8(0x5E);
  __m128i sign_bit = _mm_set1_epi8(-128);
  __m128i probel_below = _mm_set1_epi8(-95);    // 00-20 with the sign bit flipped
  __m128i lead_above = _mm_set1_epi8(0x3F);     // C0-FF with the sign bit flipped
  __m128i cont_below = _mm_set1_epi8(-64);      // 80-BF as signed bytes are below C0
  __m128i cyrillic_high = _mm_set1_epi8(-113);  // continuations from 90 up
  __m128i no_form_high = _mm_set1_epi8(-97);    // continuations from A0 up
  __m128i lead_mask = _mm_set1_epi8(static_cast<char>(0xFE));
  __m128i d0 = _mm_set1_epi8(static_cast<char>(0xD0));
  __m128i cr = _mm_set1_epi8('\r');
  __m128i lf = _mm_set1_epi8('\n');
  __m128i low_nibble = _mm_set1_epi8(0x0F);
  __m128i nibble_d = _mm_set1_epi8(0x0D);
};

// All-ones in the lanes that break the block's rule: a continuation (80-BF)
// exactly where the byte before is D0 or D1, and no byte from C0 up but those.
__m128i Misfits(const TConstants& k, __m128i v, __m128i prev) {
  const __m128i cont = _mm_cmplt_epi8(v, k.cont_below);
  const __m128i lead = _mm_cmpeq_epi8(_mm_and_si128(v, k.lead_mask), k.d0);
  const __m128i after_lead = _mm_cmpeq_epi8(_mm_and_si128(prev, k.lead_mask), k.d0);
  const __m128i upper = _mm_cmpgt_epi8(_mm_xor_si128(v, k.sign_bit), k.lead_above);
  return _mm_or_si128(_mm_xor_si128(cont, after_lead), _mm_xor_si128(upper, lead));
}

// Counts one vector of a block that keeps the rule.
void CountVector(const TConstants& k, __m128i v, __m128i prev, TLanes& lanes) {
  const __m128i lower = _mm_or_si128(v, k.case_bit);
  lanes.eng = _mm_sub_epi8(lanes.eng, _mm_cmplt_epi8(_mm_add_epi8(lower, k.eng_shift), k.eng_end));
  // 28-39 less the comma and full stop, plus the backslash and caret.
  const __m128i range = _mm_cmplt_epi8(_mm_add_epi8(v, k.mathz_shift), k.mathz_end);
  const __m128i paired = _mm_or_si128(v, k.bit1);
  const __m128i odd = _mm_xor_si128(_mm_cmpeq_epi8(paired, k.comma_stop),
                                    _mm_cmpeq_epi8(paired, k.backslash_caret));
  lanes.mathz = _mm_sub_epi8(lanes.mathz, _mm_xor_si128(range, odd));
  const __m128i flipped = _mm_xor_si128(v, k.sign_bit);
  lanes.probel = _mm_sub_epi8(lanes.probel, _mm_cmplt_epi8(flipped, k.probel_below));
  const __m128i lf = _mm_cmpeq_epi8(v, k.lf);
  lanes.breaks = _mm_sub_epi8(lanes.breaks, _mm_or_si128(lf, _mm_cmpeq_epi8(v, k.cr)));
  lanes.crlf = _mm_sub_epi8(lanes.crlf, _mm_and_si128(lf, _mm_cmpeq_epi8(prev, k.cr)));

  const __m128i lead = _mm_cmpeq_epi8(_mm_and_si128(v, k.lead_mask), k.d0);
  lanes.leads = _mm_sub_epi8(lanes.leads, lead);
  // A pair is a Cyrillic letter when its lead is D0 and its continuation is
  // 90 or above, or its lead is D1 and its continuation below 90.
  const __m128i cont = _mm_cmplt_epi8(v, k.cont_below);
  const __m128i other =
      _mm_xor_si128(_mm_cmpeq_epi8(prev, k.d0), _mm_cmpgt_epi8(v, k.cyrillic_high));
  lanes.rus = _mm_sub_epi8(lanes.rus, _mm_andnot_si128(other, cont));
  // Of the other pairs, those with no form: D1 A0-BF, and the low nibbles 0, D.
  const __m128i low = _mm_and_si128(v, k.low_nibble);
  const __m128i no_form = _mm_or_si128(
      _mm_cmpgt_epi8(v, k.no_form_high),
      _mm_or_si128(_mm_cmpeq_epi8(low, _mm_setzero_si128()), _mm_cmpeq_epi8(low, k.nibble_d)));
  lanes.replaced = _mm_sub_epi8(lanes.replaced, _mm_and_si128(_mm_and_si128(other, cont), no_form));
}

}  // namespace

std::size_t CountBlocksSse2(const unsigned char* data, std::size_t size, bool after_cr,
                            TCounts& counts, std::uint64_t& replaced) {
  const TConstants k;
  const __m128i zero = _mm_setzero_si128();
  // Lane counts are folded into 64-bit sums after every run of blocks.
  TLanes sums{zero, zero, zero, zero, zero, zero, zero, zero};
  // Only the last byte of the vector before the first block is read.
  __m128i last = after_cr ? _mm_set1_epi8('\r') : zero;
  const unsigned char* p = data;
  const unsigned char* const end = data + size / kBlock * kBlock;
  bool misfit = false;
  while (p < end && !misfit) {
    TLanes lanes{zero, zero, zero, zero, zero, zero, zero, zero};
    for (std::size_t i = 0; i < kBlocksPerFlush && p < end; ++i) {
      __m128i v[kVectorsPerBlock], prev[kVectorsPerBlock];
      __m128i misfits = zero;
      for (std::size_t j = 0; j < kVectorsPerBlock; ++j) {
        v[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + j * kVector));
        prev[j] = Previous(v[j], j == 0 ? last : v[j - 1]);
        misfits = _mm_or_si128(misfits, Misfits(k, v[j], prev[j]));
      }
      if (_mm_movemask_epi8(misfits) != 0) {
        misfit = true;
        break;
      }
      for (std::size_t j = 0; j < kVectorsPerBlock; ++j) CountVector(k, v[j], prev[j], lanes);
      last = v[kVectorsPerBlock - 1];
      p += kBlock;
    }
    const auto fold = [&zero](__m128i& sum, __m128i lane) {
      sum = _mm_add_epi64(sum, _mm_sad_epu8(lane, zero));
    };
    fold(sums.eng, lanes.eng);
    fold(sums.mathz, lanes.mathz);
    fold(sums.probel, lanes.probel);
    fold(sums.breaks, lanes.breaks);
    fold(sums.crlf, lanes.crlf);
    fold(sums.leads, lanes.leads);
    fold(sums.rus, lanes.rus);
    fold(sums.replaced, lanes.replaced);
  }

  const std::size_t length = static_cast<std::size_t>(p - data);
  // A pair is counted at its continuation, so each lead takes one byte off
  // the characters. Each break byte adds one for the CR LF it becomes; the
  // LF of a CR LF takes back both its bytes.
  const std::uint64_t eng = Sum(sums.eng), mathz = Sum(sums.mathz), probel = Sum(sums.probel),
                      rus = Sum(sums.rus);
  counts.eng += eng;
  counts.mathz += mathz;
  counts.rus += rus;
  counts.znak += length - Sum(sums.leads) - eng - mathz - probel - rus;
  counts.probel += probel + Sum(sums.breaks) - 2 * Sum(sums.crlf);
  replaced += Sum(sums.replaced);
  return length;
}

}  // namespace ruseng::utf8_kernels

#endif  // RUSENG_HAVE_UTF8_X86_KERNELS
