// The UTF-8 census's block routine with AVX2. Only this file is compiled with
// AVX2 enabled; the census calls it after checking the CPU.
#include "utf8_kernel_list.h"

#if RUSENG_HAVE_UTF8_X86_KERNELS
#include <immintrin.h>

namespace ruseng::utf8_kernels {
namespace {

// One vector per step. Every lane counter gains at most 1 per step and
// holds 15 in a nibble: they are folded every 15 steps.
constexpr std::size_t kStep = 32;
constexpr std::size_t kStepsPerFlush = 15;
// As in the byte census: far enough ahead for loads from memory to arrive in time.
constexpr std::size_t kPrefetchDistance = 2048;

std::uint64_t Sum(__m256i quad) {
  const __m128i pair =
      _mm_add_epi64(_mm256_castsi256_si128(quad), _mm256_extracti128_si256(quad, 1));
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(pair)) +
         static_cast<std::uint64_t>(_mm_extract_epi64(pair, 1));
}

// The sums of the low and of the high nibbles of every lane.
void AddNibbleSums(__m256i lanes, __m256i low_nibble, std::uint64_t& low, std::uint64_t& high) {
  const __m256i zero = _mm256_setzero_si256();
  const std::uint64_t both = Sum(_mm256_sad_epu8(lanes, zero));
  const std::uint64_t low_part = Sum(_mm256_sad_epu8(_mm256_and_si256(lanes, low_nibble), zero));
  low += low_part;
  high += (both - low_part) / 16;
}

// GCC 12 rebuilds byte constants with a move and a broadcast inside the loop
// when registers run short, which costs more than the loop's own work. An
// empty asm makes each constant a value it cannot rebuild, so it reloads it
// from the stack instead, which is free beside the arithmetic.
__m256i Kept(__m256i constant) {
#if defined(__GNUC__)
  asm("" : "+x"(constant));
#endif
  return constant;
}

}  // namespace

std::size_t CountBlocksAvx2(const unsigned char* data, std::size_t size, bool after_cr,
                            TCounts& counts, std::uint64_t& replaced) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i sign_bit = Kept(_mm256_set1_epi8(-128));
  const __m256i low_nibble = Kept(_mm256_set1_epi8(0x0F));
  // With the sign bit flipped, 00-20 are below -95 and C0-FF above 3F.
  const __m256i probel_below = Kept(_mm256_set1_epi8(-95));
  const __m256i upper_above = Kept(_mm256_set1_epi8(0x3F));
  // As signed bytes, the continuations 80-BF are below C0 (-64); the
  // Cyrillic ones of D0 are above 8F (-113), the ones of D1 with no form
  // above 9F (-97).
  const __m256i cont_below = Kept(_mm256_set1_epi8(-64));
  const __m256i cyrillic_high = Kept(_mm256_set1_epi8(-113));
  const __m256i no_form_high = Kept(_mm256_set1_epi8(-97));
  const __m256i lead_mask = Kept(_mm256_set1_epi8(static_cast<char>(0xFE)));
  const __m256i d0 = Kept(_mm256_set1_epi8(static_cast<char>(0xD0)));
  const __m256i cr = Kept(_mm256_set1_epi8('\r'));
  // The ASCII weights of the byte census: 1 for Latin, 16 for arithmetic.
  const __m256i code_by_high =
      Kept(_mm256_setr_epi8(0, 0, 10, 13, 4, 3, 4, 1, 0, 0, 0, 0, 0, 0, 0, 0,  //
                            0, 0, 10, 13, 4, 3, 4, 1, 0, 0, 0, 0, 0, 0, 0, 0));
  const __m256i code_by_low =
      Kept(_mm256_setr_epi8(11, 5, 5, 5, 5, 5, 5, 5, 7, 7, 13, 12, 14, 12, 14, 12,  //
                            11, 5, 5, 5, 5, 5, 5, 5, 7, 7, 13, 12, 14, 12, 14, 12));
  const __m256i weight_by_code =
      Kept(_mm256_setr_epi8(0, 1, 16, 1, 1, 16, 0, 0, 16, 16, 0, 0, 0, 0, 0, 0,  //
                            0, 1, 16, 1, 1, 16, 0, 0, 16, 16, 0, 0, 0, 0, 0, 0));
  // Adding 70 with saturation sends 00-0F to 70-7F, where a byte shuffle
  // looks up the low nibble, and every other byte to 80-FF, where it gives
  // 0: LF weighs 1 and CR 16.
  const __m256i control_shift = Kept(_mm256_set1_epi8(0x70));
  const __m256i break_by_control =
      Kept(_mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 16, 0, 0,  //
                            0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 16, 0, 0));
  // Looked up by a continuation with its sign bit flipped (00-3F), so by its
  // low nibble: 0 and D, as in D0 80, D0 8D, D1 90 and D1 9D, have no form.
  const __m256i no_form_by_low =
      Kept(_mm256_setr_epi8(-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, 0, 0,  //
                            -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, 0, 0));

  std::uint64_t eng = 0, mathz = 0, probel = 0, lf = 0, cr_bytes = 0, crlf = 0, cr_after_cr = 0,
                leads = 0, others = 0;
  __m256i weights = zero;          // Latin in the low nibble, arithmetic in the high one
  __m256i spaces = zero;           // bytes 00-20
  __m256i breaks = zero;           // LF in the low nibble, CR in the high one
  __m256i breaks_after_cr = zero;  // the same for the bytes after a CR
  std::size_t since_flush = 0;     // vectors added to the lane counters
  const auto flush = [&] {
    AddNibbleSums(weights, low_nibble, eng, mathz);
    AddNibbleSums(breaks, low_nibble, lf, cr_bytes);
    AddNibbleSums(breaks_after_cr, low_nibble, crlf, cr_after_cr);
    probel += Sum(_mm256_sad_epu8(spaces, zero));
    weights = spaces = breaks = breaks_after_cr = zero;
    since_flush = 0;
  };
  // The lanes that break the rule of a block: a continuation exactly where
  // the byte before is D0 or D1, no byte from C0 up but those, and no pair
  // without a form. `other` gets the pairs that are not letters.
  const auto misfits_of = [&](__m256i v, __m256i prev, __m256i& lead, __m256i& other) {
    const __m256i flipped = _mm256_xor_si256(v, sign_bit);
    const __m256i cont = _mm256_cmpgt_epi8(cont_below, v);
    lead = _mm256_cmpeq_epi8(_mm256_and_si256(v, lead_mask), d0);
    const __m256i after_lead = _mm256_cmpeq_epi8(_mm256_and_si256(prev, lead_mask), d0);
    const __m256i upper = _mm256_cmpgt_epi8(flipped, upper_above);
    // A pair is a letter when its lead is D0 and its continuation 90 or
    // above, or its lead is D1 and its continuation below 90.
    other = _mm256_and_si256(
        cont, _mm256_xor_si256(_mm256_cmpeq_epi8(prev, d0), _mm256_cmpgt_epi8(v, cyrillic_high)));
    // Of the others, D1 A0-BF and the low nibbles 0 and D have no form.
    const __m256i no_form =
        _mm256_and_si256(other, _mm256_or_si256(_mm256_cmpgt_epi8(v, no_form_high),
                                                _mm256_shuffle_epi8(no_form_by_low, flipped)));
    return _mm256_or_si256(
        _mm256_or_si256(_mm256_xor_si256(cont, after_lead), _mm256_xor_si256(upper, lead)),
        no_form);
  };
  // Adds a vector that fits to the lane counters and the pair counts.
  const auto add = [&](__m256i v, __m256i prev, __m256i lead, __m256i other) {
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(v, 4), low_nibble);
    const __m256i code = _mm256_and_si256(_mm256_shuffle_epi8(code_by_high, high),
                                          _mm256_shuffle_epi8(code_by_low, v));
    weights = _mm256_add_epi8(weights, _mm256_shuffle_epi8(weight_by_code, code));
    spaces =
        _mm256_sub_epi8(spaces, _mm256_cmpgt_epi8(probel_below, _mm256_xor_si256(v, sign_bit)));
    const __m256i brk = _mm256_shuffle_epi8(break_by_control, _mm256_adds_epu8(v, control_shift));
    breaks = _mm256_add_epi8(breaks, brk);
    breaks_after_cr =
        _mm256_add_epi8(breaks_after_cr, _mm256_and_si256(brk, _mm256_cmpeq_epi8(prev, cr)));
    // The scalar units are idle beside the vector ones: count the pairs there.
    leads += static_cast<std::uint64_t>(
        _mm_popcnt_u32(static_cast<unsigned>(_mm256_movemask_epi8(lead))));
    others += static_cast<std::uint64_t>(
        _mm_popcnt_u32(static_cast<unsigned>(_mm256_movemask_epi8(other))));
  };

  const unsigned char* p = data;
  const unsigned char* const end = data + size / kBlock * kBlock;
  bool first_fits = p < end;
  if (first_fits) {
    // Only the last byte of the vector before the first one is read, and
    // from a register: data[-1] may not be readable.
    const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i before = after_cr ? cr : zero;
    const __m256i prev =
        _mm256_alignr_epi8(first, _mm256_permute2x128_si256(before, first, 0x21), 15);
    __m256i lead, other;
    const __m256i misfits = misfits_of(first, prev, lead, other);
    first_fits = _mm256_testz_si256(misfits, misfits);
    if (first_fits) {
      add(first, prev, lead, other);
      since_flush = 1;
      p += kStep;
    }
  }
  // The bytes before each later vector are loaded again, one byte back,
  // rather than shifted in from registers: two shuffles fewer per vector.
  while (first_fits && p < end) {
    // A prefetch past the end of the buffer is harmless: it never faults.
    _mm_prefetch(reinterpret_cast<const char*>(p + kPrefetchDistance), _MM_HINT_T0);
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i prev = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - 1));
    __m256i lead, other;
    const __m256i misfits = misfits_of(v, prev, lead, other);
    if (!_mm256_testz_si256(misfits, misfits)) break;
    if (since_flush + 1 > kStepsPerFlush) flush();
    add(v, prev, lead, other);
    ++since_flush;
    p += kStep;
  }
  flush();

  const std::size_t length = static_cast<std::size_t>(p - data);
  // A pair is counted at its continuation, so each lead takes one byte off
  // the characters, and a lead that ends the blocks has no continuation yet.
  // Each break byte adds one for the CR LF it becomes; the LF of a CR LF
  // takes back both its bytes.
  const std::uint64_t letters = leads - (length > 0 && (p[-1] & 0xFE) == 0xD0 ? 1 : 0) - others;
  counts.eng += eng;
  counts.mathz += mathz;
  counts.rus += letters;
  counts.znak += length - leads - eng - mathz - probel - letters;
  counts.probel += probel + lf + cr_bytes - 2 * crlf;
  (void)replaced;  // blocks with pairs that have no form are left to the decoder
  return length;
}

}  // namespace ruseng::utf8_kernels

#endif  // RUSENG_HAVE_UTF8_X86_KERNELS
