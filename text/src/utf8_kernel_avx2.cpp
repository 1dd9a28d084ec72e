// The UTF-8 census's block routine with AVX2: steps of two vectors. A step
// of ASCII and letter pairs passes a quick check against the bytes one back
// and is counted here in byte lanes; the bit masks of any other step go to
// the shared half (utf8_kernel_masks.h), which checks and counts them. The
// ASCII classes of every step are counted here. Only this file is compiled
// with AVX2; the census calls it after checking the CPU.
#include "utf8_kernel_list.h"

#if RUSENG_HAVE_UTF8_X86_KERNELS
#include <immintrin.h>

#include "ruseng/internal/avx2_lanes.h"
#include "ruseng/internal/census_blocks.h"
#if !RUSENG_HAVE_X86_KERNELS
#error "the UTF-8 block routines call the census's x86 kernels"
#endif
#include "ruseng/internal/class_vectors.h"
#include "utf8_kernel_masks.h"

namespace ruseng::utf8_kernels {
namespace {

using avx2_lanes::Sum;
using avx2_lanes::Table16;

// The ASCII weights count in the nibbles of byte lanes, which hold 15: they
// are folded every 7 steps of two vectors.
constexpr std::size_t kStepsPerFlush = 7;
// As in the byte census: far enough ahead for loads from memory to arrive in time.
constexpr std::size_t kPrefetchDistance = 2048;
// After this many steps of ASCII in a row, the rest of the run is counted by
// the byte census's kernel, which does less per byte, in pieces of at most
// kMaxAsciiRun bytes: few enough for their lone line breaks to fit byte
// lanes (two per step), and for the kernel to find them in cache.
constexpr std::size_t kAsciiStepsBeforeRun = 4;
constexpr std::size_t kMaxAsciiRun = 4096;
static_assert(kMaxAsciiRun / kStep * 2 <= 255);
static_assert(class_vectors::kEngWeight == 1 && class_vectors::kMathzWeight == 16);

// GCC 12 rebuilds byte constants inside the loop when registers run short,
// with a move and a broadcast, and turns a compare with a constant into a
// minimum and an equality; both cost more than the loop's own work. An empty
// asm makes each constant a value it cannot see through, so that it reloads
// it from the stack instead, which is free beside the arithmetic.
__m256i Kept(__m256i constant) {
  asm("" : "+x"(constant));
  return constant;
}

std::uint64_t Join(__m256i low, __m256i high) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(low)) |
         static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(high))) << 32;
}

}  // namespace

std::size_t CountBlocksAvx2(const unsigned char* data, std::size_t size, bool after_cr,
                            TCounts& counts, std::uint64_t& replaced) {
  using namespace class_vectors;
  const __m256i zero = _mm256_setzero_si256();
  const __m256i low_nibble = Kept(_mm256_set1_epi8(0x0F));
  const __m256i code_by_high = Kept(Table16(kCodeByHigh));
  const __m256i code_by_low = Kept(Table16(kCodeByLow));
  const __m256i weight_by_code = Kept(Table16(kWeightByCode));
  // As signed bytes, 00-20 and 80-FF are below 21 and the continuations
  // 80-BF below C0; the continuations from 90 up are above 8F.
  const __m256i space_end = Kept(_mm256_set1_epi8(AsChar(kProbelLast + 1)));
  const __m256i cont_end = Kept(_mm256_set1_epi8(AsChar(0xC0)));
  const __m256i below_90 = Kept(_mm256_set1_epi8(AsChar(0x8F)));
  const __m256i d0 = Kept(_mm256_set1_epi8(AsChar(0xD0)));
  const __m256i d1 = Kept(_mm256_set1_epi8(AsChar(0xD1)));
  const __m256i pair_lead_bits = Kept(_mm256_set1_epi8(AsChar(0xFE)));  // D0 and D1 alike
  const __m256i flip_bit_4 = Kept(_mm256_set1_epi8(0x10));
  const __m256i c1 = Kept(_mm256_set1_epi8(AsChar(0xC1)));
  const __m256i lf = Kept(_mm256_set1_epi8('\n'));
  const __m256i cr = Kept(_mm256_set1_epi8('\r'));

  const auto masks_of = [&](__m256i a, __m256i b) {
    return TStepMasks{
        Join(a, b),
        Join(_mm256_cmpgt_epi8(cont_end, a), _mm256_cmpgt_epi8(cont_end, b)),
        Join(_mm256_cmpeq_epi8(a, d0), _mm256_cmpeq_epi8(b, d0)),
        Join(_mm256_cmpeq_epi8(a, d1), _mm256_cmpeq_epi8(b, d1)),
        Join(_mm256_cmpgt_epi8(a, below_90), _mm256_cmpgt_epi8(b, below_90)),
    };
  };
  const auto masks_at = [&](const unsigned char* s) {
    return masks_of(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s)),
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 32)));
  };
  __m256i weights = zero;  // Latin in the low nibble, arithmetic in the high one
  __m256i spaces = zero;   // bytes 00-20 and 80-FF
  __m256i breaks = zero;   // lone LF and CR, see AddTally
  // `before` holds the bytes one back from those of `v`.
  const auto add_lanes = [&](__m256i v, __m256i before, __m256i keep) {
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(v, 4), low_nibble);
    const __m256i code = _mm256_and_si256(_mm256_shuffle_epi8(code_by_high, high),
                                          _mm256_shuffle_epi8(code_by_low, v));
    weights =
        _mm256_add_epi8(weights, _mm256_and_si256(_mm256_shuffle_epi8(weight_by_code, code), keep));
    spaces = _mm256_sub_epi8(spaces, _mm256_and_si256(_mm256_cmpgt_epi8(space_end, v), keep));
    const __m256i lone = _mm256_xor_si256(_mm256_cmpeq_epi8(v, lf), _mm256_cmpeq_epi8(before, cr));
    breaks = _mm256_sub_epi8(breaks, _mm256_and_si256(lone, keep));
  };
  __m256i conts = zero;  // continuations of the steps that the quick check passed
  std::uint64_t eng = 0, mathz = 0, spaces_and_high = 0, lone_breaks = 0, quick_conts = 0;
  const auto flush = [&] {
    quick_conts += Sum(_mm256_sad_epu8(conts, zero));
    const std::uint64_t both = Sum(_mm256_sad_epu8(weights, zero));
    const std::uint64_t latin = Sum(_mm256_sad_epu8(_mm256_and_si256(weights, low_nibble), zero));
    eng += latin;
    mathz += (both - latin) / 16;
    spaces_and_high += Sum(_mm256_sad_epu8(spaces, zero));
    lone_breaks += Sum(_mm256_sad_epu8(breaks, zero));
    weights = spaces = breaks = conts = zero;
  };
  // The quick check of the common step on the vector side: in the top bit of
  // each byte, a continuation that does not follow D0 or D1, a D0 or D1
  // without one, any other lead (with bit 4 flipped, D0 and D1 become C0 and
  // C1 and every other lead lies above them), and a pair that is not a
  // letter, D0 before 80-8F or D1 before 90-BF (bit 0 of the lead shifted to
  // the top). `cont` gets the continuations.
  const auto trouble_of = [&](__m256i v, __m256i before, __m256i& cont) {
    cont = _mm256_cmpgt_epi8(cont_end, v);
    const __m256i expected = _mm256_cmpeq_epi8(_mm256_and_si256(before, pair_lead_bits), d0);
    const __m256i other_leads =
        _mm256_and_si256(_mm256_cmpgt_epi8(_mm256_xor_si256(v, flip_bit_4), c1), v);
    const __m256i not_letter = _mm256_andnot_si256(
        _mm256_xor_si256(_mm256_cmpgt_epi8(v, below_90), _mm256_slli_epi16(before, 7)), expected);
    return _mm256_or_si256(_mm256_or_si256(_mm256_xor_si256(cont, expected), other_leads),
                           not_letter);
  };

  const unsigned char* const end = data + size;
  // Counts the run of whole ASCII steps that starts at `q` (after the start
  // of the data), up to kMaxAsciiRun bytes, and returns its length.
  const auto count_ascii_run = [&](const unsigned char* q) {
    const unsigned char* r = q;
    __m256i lone = zero;
    while (end - r >= static_cast<std::ptrdiff_t>(kStep) &&
           r - q < static_cast<std::ptrdiff_t>(kMaxAsciiRun)) {
      _mm_prefetch(reinterpret_cast<const char*>(r + kPrefetchDistance), _MM_HINT_T0);
      const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r));
      const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r + 32));
      if (_mm256_movemask_epi8(_mm256_or_si256(x, y)) != 0) break;
      const __m256i x_before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r - 1));
      const __m256i y_before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(r + 31));
      lone = _mm256_sub_epi8(
          lone, _mm256_xor_si256(_mm256_cmpeq_epi8(x, lf), _mm256_cmpeq_epi8(x_before, cr)));
      lone = _mm256_sub_epi8(
          lone, _mm256_xor_si256(_mm256_cmpeq_epi8(y, lf), _mm256_cmpeq_epi8(y_before, cr)));
      r += kStep;
    }
    const auto length = static_cast<std::size_t>(r - q);
    if (length > 0) {
      TCounts ascii;
      kernels::CountBlocksAvx2(q, length, ascii);
      eng += ascii.eng;
      mathz += ascii.mathz;
      spaces_and_high += ascii.probel;
      lone_breaks += Sum(_mm256_sad_epu8(lone, zero));
    }
    return length;
  };

  TMaskTally tally;
  const unsigned char* p = data;
  // Where the last step that TakeStep took ended; a step that starts
  // elsewhere follows one that passed the quick check (or an ASCII run),
  // which leaves only a pair lead to carry.
  const unsigned char* shared_end = data;
  const __m256i all = _mm256_cmpeq_epi8(zero, zero);
  // data[-1] may not be readable: the first step takes the byte before from
  // a register.
  const __m256i before_data = _mm256_set1_epi8(after_cr ? '\r' : 0);
  int taken = kStep;
  __m256i a = zero, b = zero, a_before = zero, b_before = zero;
  std::size_t ascii_steps = 0;
  for (std::size_t since_flush = 0; end - p >= static_cast<std::ptrdiff_t>(kStep); p += kStep) {
    // A prefetch past the end of the buffer is harmless: it never faults.
    _mm_prefetch(reinterpret_cast<const char*>(p + kPrefetchDistance), _MM_HINT_T0);
    a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    a_before = p == data
                   ? _mm256_alignr_epi8(a, _mm256_permute2x128_si256(before_data, a, 0x21), 15)
                   : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - 1));
    b_before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 31));
    __m256i a_cont, b_cont;
    const __m256i trouble =
        _mm256_or_si256(trouble_of(a, a_before, a_cont), trouble_of(b, b_before, b_cont));
    if (_mm256_movemask_epi8(trouble) != 0) [[unlikely]] {
      if (p != shared_end && p > data) {
        tally.carries = {p[-1] == 0xD0 ? 1u : 0u, p[-1] == 0xD1 ? 1u : 0u, 0};
      }
      taken =
          TakeStep(masks_of(a, b), masks_at, p, kStep, static_cast<std::size_t>(end - p), tally);
      shared_end = p + kStep;
      if (taken != static_cast<int>(kStep)) break;
    } else {
      conts = _mm256_sub_epi8(_mm256_sub_epi8(conts, a_cont), b_cont);
    }
    add_lanes(a, a_before, all);
    add_lanes(b, b_before, all);
    if (++since_flush == kStepsPerFlush) {
      flush();
      since_flush = 0;
    }
    ascii_steps = _mm256_movemask_epi8(_mm256_or_si256(a, b)) == 0 ? ascii_steps + 1 : 0;
    if (ascii_steps == kAsciiStepsBeforeRun) [[unlikely]] {
      // The step taken was ASCII, so nothing carries into the run or out of it.
      const std::size_t run = count_ascii_run(p + kStep);
      p += run;
      // A run cut short by its cap goes on at once.
      ascii_steps = run == kMaxAsciiRun ? kAsciiStepsBeforeRun - 1 : 0;
    }
  }
  if (taken == static_cast<int>(kStep)) {
    // The last bytes, fewer than a step, from a copy padded with zeros, after
    // the byte before them.
    alignas(32) unsigned char copy[32 + kStep] = {};
    unsigned char* const last = copy + 32;
    const auto limit = static_cast<unsigned>(end - p);
    last[-1] = p > data ? p[-1] : after_cr ? '\r' : 0;
    for (unsigned k = 0; k < limit; ++k) last[k] = p[k];
    a = _mm256_load_si256(reinterpret_cast<const __m256i*>(last));
    b = _mm256_load_si256(reinterpret_cast<const __m256i*>(last + 32));
    a_before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(last - 1));
    b_before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(last + 31));
    if (p != shared_end && p > data) {
      tally.carries = {p[-1] == 0xD0 ? 1u : 0u, p[-1] == 0xD1 ? 1u : 0u, 0};
    }
    taken = TakeStep(masks_of(a, b), masks_at, last, limit, limit, tally);
  }
  if (taken > 0) {
    // Only the bytes taken of the last step.
    const __m256i count = _mm256_set1_epi8(static_cast<char>(taken));
    const __m256i first_half =
        _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                         21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
    const __m256i second_half = _mm256_add_epi8(first_half, _mm256_set1_epi8(32));
    add_lanes(a, a_before, _mm256_cmpgt_epi8(count, first_half));
    add_lanes(b, b_before, _mm256_cmpgt_epi8(count, second_half));
  }
  flush();
  tally.fast_conts += quick_conts;

  // A roll back (-1) leaves out the pair lead that ends the step before.
  const auto length = static_cast<std::size_t>((p - data) + taken);
  AddTally(tally, data, length, after_cr, eng, mathz, spaces_and_high, lone_breaks, counts,
           replaced);
  return length;
}

}  // namespace ruseng::utf8_kernels

#endif  // RUSENG_HAVE_UTF8_X86_KERNELS
