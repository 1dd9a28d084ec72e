// The UTF-8 census's block routine with AVX2. Only this file is compiled with
// AVX2 enabled; the census calls it after checking the CPU.
#include "utf8_kernel_list.h"

#if RUSENG_HAVE_UTF8_X86_KERNELS
#include <immintrin.h>

namespace ruseng::utf8_kernels {
namespace {

// Per-lane counters gain at most 2 per block (one per vector); the nibble
// counters of the ASCII weights hold 15, so they are folded every 7 blocks.
constexpr std::size_t kBlocksPerFlush = 7;
// As in the byte census: far enough ahead for loads from memory to arrive in time.
constexpr std::size_t kPrefetchDistance = 2048;

std::uint64_t Sum(__m256i quad) {
  const __m128i pair =
      _mm_add_epi64(_mm256_castsi256_si128(quad), _mm256_extracti128_si256(quad, 1));
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(pair)) +
         static_cast<std::uint64_t>(_mm_extract_epi64(pair, 1));
}

// The bytes of `cur` moved up by one, with the last byte of `last` in front.
__m256i Previous(__m256i cur, __m256i last) {
  return _mm256_alignr_epi8(cur, _mm256_permute2x128_si256(last, cur, 0x21), 15);
}

// Per-lane counts of up to kBlocksPerFlush blocks.
struct TLanes {
  __m256i weights;   // Latin in the low nibble, arithmetic in the high one
  __m256i probel;    // bytes 00-20
  __m256i breaks;    // CR and LF bytes
  __m256i crlf;      // LF bytes after a CR
  __m256i leads;     // D0 and D1
  __m256i rus;       // continuations of U+0410-U+044F
  __m256i replaced;  // continuations of pairs with no Windows-1251 form
};

struct TConstants {
  __m256i sign_bit = _mm256_set1_epi8(-128);
  __m256i probel_below = _mm256_set1_epi8(-95);    // 00-20 with the sign bit flipped
  __m256i lead_above = _mm256_set1_epi8(0x3F);     // C0-FF with the sign bit flipped
  __m256i cont_below = _mm256_set1_epi8(-64);      // 80-BF as signed bytes are below C0
  __m256i cyrillic_high = _mm256_set1_epi8(-113);  // continuations from 90 up
  __m256i no_form_high = _mm256_set1_epi8(-97);    // continuations from A0 up
  __m256i lead_mask = _mm256_set1_epi8(static_cast<char>(0xFE));
  __m256i d0 = _mm256_set1_epi8(static_cast<char>(0xD0));
  __m256i cr = _mm256_set1_epi8('\r');
  __m256i lf = _mm256_set1_epi8('\n');
  __m256i low_nibble = _mm256_set1_epi8(0x0F);
  // The ASCII weights of the byte census: 1 for Latin, 16 for arithmetic.
  __m256i code_by_high = _mm256_setr_epi8(0, 0, 10, 13, 4, 3, 4, 1, 0, 0, 0, 0, 0, 0, 0, 0,  //
                                          0, 0, 10, 13, 4, 3, 4, 1, 0, 0, 0, 0, 0, 0, 0, 0);
  __m256i code_by_low = _mm256_setr_epi8(11, 5, 5, 5, 5, 5, 5, 5, 7, 7, 13, 12, 14, 12, 14, 12,  //
                                         11, 5, 5, 5, 5, 5, 5, 5, 7, 7, 13, 12, 14, 12, 14, 12);
  __m256i weight_by_code = _mm256_setr_epi8(0, 1, 16, 1, 1, 16, 0, 0, 16, 16, 0, 0, 0, 0, 0, 0,  //
                                            0, 1, 16, 1, 1, 16, 0, 0, 16, 16, 0, 0, 0, 0, 0, 0);
  // Low nibbles 0 and D: D0 80, D0 8D, D1 90 and D1 9D have no form.
  __m256i no_form_by_low = _mm256_setr_epi8(-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, 0, 0,  //
                                            -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, 0, 0);
};

// All-ones in the lanes that break the block's rule: a continuation (80-BF)
// exactly where the byte before is D0 or D1, and no byte from C0 up but those.
__m256i Misfits(const TConstants& k, __m256i v, __m256i prev) {
  const __m256i cont = _mm256_cmpgt_epi8(k.cont_below, v);
  const __m256i lead = _mm256_cmpeq_epi8(_mm256_and_si256(v, k.lead_mask), k.d0);
  const __m256i after_lead = _mm256_cmpeq_epi8(_mm256_and_si256(prev, k.lead_mask), k.d0);
  const __m256i upper = _mm256_cmpgt_epi8(_mm256_xor_si256(v, k.sign_bit), k.lead_above);
  return _mm256_or_si256(_mm256_xor_si256(cont, after_lead), _mm256_xor_si256(upper, lead));
}

// Counts one vector of a block that keeps the rule.
void CountVector(const TConstants& k, __m256i v, __m256i prev, TLanes& lanes) {
  const __m256i high = _mm256_and_si256(_mm256_srli_epi16(v, 4), k.low_nibble);
  const __m256i code = _mm256_and_si256(_mm256_shuffle_epi8(k.code_by_high, high),
                                        _mm256_shuffle_epi8(k.code_by_low, v));
  lanes.weights = _mm256_add_epi8(lanes.weights, _mm256_shuffle_epi8(k.weight_by_code, code));
  const __m256i flipped = _mm256_xor_si256(v, k.sign_bit);
  lanes.probel = _mm256_sub_epi8(lanes.probel, _mm256_cmpgt_epi8(k.probel_below, flipped));
  const __m256i lf = _mm256_cmpeq_epi8(v, k.lf);
  lanes.breaks = _mm256_sub_epi8(lanes.breaks, _mm256_or_si256(lf, _mm256_cmpeq_epi8(v, k.cr)));
  lanes.crlf = _mm256_sub_epi8(lanes.crlf, _mm256_and_si256(lf, _mm256_cmpeq_epi8(prev, k.cr)));

  const __m256i lead = _mm256_cmpeq_epi8(_mm256_and_si256(v, k.lead_mask), k.d0);
  lanes.leads = _mm256_sub_epi8(lanes.leads, lead);
  // A pair is a Cyrillic letter when its lead is D0 and its continuation is
  // 90 or above, or its lead is D1 and its continuation below 90.
  const __m256i cont = _mm256_cmpgt_epi8(k.cont_below, v);
  const __m256i other =
      _mm256_xor_si256(_mm256_cmpeq_epi8(prev, k.d0), _mm256_cmpgt_epi8(v, k.cyrillic_high));
  lanes.rus = _mm256_sub_epi8(lanes.rus, _mm256_andnot_si256(other, cont));
  // Of the other pairs, those with no form: D1 A0-BF, and the low nibbles 0, D.
  const __m256i no_form =
      _mm256_or_si256(_mm256_cmpgt_epi8(v, k.no_form_high),
                      _mm256_shuffle_epi8(k.no_form_by_low, _mm256_and_si256(v, k.low_nibble)));
  lanes.replaced =
      _mm256_sub_epi8(lanes.replaced, _mm256_and_si256(_mm256_and_si256(other, cont), no_form));
}

}  // namespace

std::size_t CountBlocksAvx2(const unsigned char* data, std::size_t size, bool after_cr,
                            TCounts& counts, std::uint64_t& replaced) {
  const TConstants k;
  const __m256i zero = _mm256_setzero_si256();
  // Lane counts are folded into 64-bit sums after every run of blocks.
  __m256i weights = zero, eng = zero, probel = zero, breaks = zero, crlf = zero, leads = zero,
          rus = zero, no_form = zero;
  // Only the last byte of the vector before the first block is read.
  __m256i last = after_cr ? _mm256_set1_epi8('\r') : zero;
  const unsigned char* p = data;
  const unsigned char* const end = data + size / kBlock * kBlock;
  bool misfit = false;
  while (p < end && !misfit) {
    TLanes lanes{zero, zero, zero, zero, zero, zero, zero};
    for (std::size_t i = 0; i < kBlocksPerFlush && p < end; ++i) {
      // A prefetch past the end of the buffer is harmless: it never faults.
      _mm_prefetch(reinterpret_cast<const char*>(p + kPrefetchDistance), _MM_HINT_T0);
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
      const __m256i prev_a = Previous(a, last), prev_b = Previous(b, a);
      const __m256i misfits = _mm256_or_si256(Misfits(k, a, prev_a), Misfits(k, b, prev_b));
      if (!_mm256_testz_si256(misfits, misfits)) {
        misfit = true;
        break;
      }
      CountVector(k, a, prev_a, lanes);
      CountVector(k, b, prev_b, lanes);
      last = b;
      p += kBlock;
    }
    const auto fold = [&zero](__m256i& sum, __m256i lane) {
      sum = _mm256_add_epi64(sum, _mm256_sad_epu8(lane, zero));
    };
    // The low nibbles of the weights are the Latin letters; the whole weights
    // sum to eng + 16 * mathz.
    fold(weights, lanes.weights);
    fold(eng, _mm256_and_si256(lanes.weights, k.low_nibble));
    fold(probel, lanes.probel);
    fold(breaks, lanes.breaks);
    fold(crlf, lanes.crlf);
    fold(leads, lanes.leads);
    fold(rus, lanes.rus);
    fold(no_form, lanes.replaced);
  }

  const std::size_t length = static_cast<std::size_t>(p - data);
  // A pair is counted at its continuation, so each lead takes one byte off
  // the characters. Each break byte adds one for the CR LF it becomes; the
  // LF of a CR LF takes back both its bytes.
  const std::uint64_t latin = Sum(eng), arithmetic = (Sum(weights) - latin) / 16;
  const std::uint64_t spaces = Sum(probel), cyrillic = Sum(rus);
  counts.eng += latin;
  counts.mathz += arithmetic;
  counts.rus += cyrillic;
  counts.znak += length - Sum(leads) - latin - arithmetic - spaces - cyrillic;
  counts.probel += spaces + Sum(breaks) - 2 * Sum(crlf);
  replaced += Sum(no_form);
  return length;
}

}  // namespace ruseng::utf8_kernels

#endif  // RUSENG_HAVE_UTF8_X86_KERNELS
