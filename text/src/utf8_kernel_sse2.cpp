// The UTF-8 census's block routine with SSE2, the x86-64 baseline: steps of
// four vectors, whose bit masks the shared half (utf8_kernel_masks.h) checks
// and counts, and whose ASCII classes are counted here in byte lanes. SSE2
// has no byte shuffle, so every class is a range test built from compares.
#include "utf8_kernel_list.h"

#if RUSENG_HAVE_UTF8_X86_KERNELS
#include <emmintrin.h>

#include "ruseng/internal/census_blocks.h"
#if !RUSENG_HAVE_X86_KERNELS
#error "the UTF-8 block routines call the census's x86 kernels"
#endif
#include "ruseng/internal/class_vectors.h"
#include "utf8_kernel_masks.h"

namespace ruseng::utf8_kernels {
namespace {

constexpr std::size_t kVector = 16;
constexpr std::size_t kVectors = kStep / kVector;
// A byte lane gains at most one per vector: 63 steps of four vectors.
constexpr std::size_t kStepsPerFlush = 63;
// After this many steps of ASCII in a row, the rest of the run is counted by
// the byte census's kernel, which does less per byte, in pieces of at most
// kMaxAsciiRun bytes: few enough for their lone line breaks to fit byte
// lanes (four per step), and for the kernel to find them in cache.
constexpr std::size_t kAsciiStepsBeforeRun = 4;
constexpr std::size_t kMaxAsciiRun = 2048;
static_assert(kMaxAsciiRun / kStep * kVectors <= 255);

std::uint64_t Sum(__m128i pair) {
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(pair)) +
         static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(pair, pair)));
}

// The vectors of a step, and the same bytes one back.
struct TStep {
  __m128i v[kVectors];
  __m128i before[kVectors];
};

template <typename TTest>
std::uint64_t MaskOf(const TStep& step, TTest test) {
  std::uint64_t mask = 0;
  for (std::size_t j = 0; j < kVectors; ++j) {
    mask |=
        static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(test(step.v[j]))))
        << (16 * j);
  }
  return mask;
}

}  // namespace

std::size_t CountBlocksSse2(const unsigned char* data, std::size_t size, bool after_cr,
                            TCounts& counts, std::uint64_t& replaced) {
  using namespace class_vectors;
  const __m128i zero = _mm_setzero_si128();
  const __m128i case_bit = _mm_set1_epi8(AsChar(kCaseBit));
  // Signed compares test a range after a shift that moves its low end to
  // -128: the lower-case letters and the arithmetic range.
  const __m128i eng_shift = _mm_set1_epi8(AsChar(0x80 - kLatinFirst));
  const __m128i eng_end = _mm_set1_epi8(AsChar(0x80 + kLatinCount));
  const __m128i mathz_shift = _mm_set1_epi8(AsChar(0x80 - kMathzRangeFirst));
  const __m128i mathz_end = _mm_set1_epi8(AsChar(0x80 + kMathzRangeCount));
  const __m128i pair_bit = _mm_set1_epi8(AsChar(kPairBit));
  const __m128i comma_stop = _mm_set1_epi8(AsChar(kCommaStop));
  const __m128i backslash_caret = _mm_set1_epi8(AsChar(kBackslashCaret));
  // As signed bytes, 00-20 and 80-FF are below 21 and the continuations
  // 80-BF below C0; the continuations from 90 up are above 8F.
  const __m128i space_end = _mm_set1_epi8(AsChar(kProbelLast + 1));
  const __m128i cont_end = _mm_set1_epi8(AsChar(0xC0));
  const __m128i below_90 = _mm_set1_epi8(AsChar(0x8F));
  const __m128i d0 = _mm_set1_epi8(AsChar(0xD0));
  const __m128i d1 = _mm_set1_epi8(AsChar(0xD1));
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');

  const auto masks_of = [&](const TStep& s) {
    return TStepMasks{
        MaskOf(s, [](__m128i v) { return v; }),
        MaskOf(s, [&](__m128i v) { return _mm_cmplt_epi8(v, cont_end); }),
        MaskOf(s, [&](__m128i v) { return _mm_cmpeq_epi8(v, d0); }),
        MaskOf(s, [&](__m128i v) { return _mm_cmpeq_epi8(v, d1); }),
        MaskOf(s, [&](__m128i v) { return _mm_cmpgt_epi8(v, below_90); }),
    };
  };
  const auto masks_at = [&](const unsigned char* s) {
    TStep step;
    for (std::size_t j = 0; j < kVectors; ++j) {
      step.v[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + j * kVector));
    }
    return masks_of(step);
  };
  __m128i eng8 = zero, mathz8 = zero;
  __m128i spaces8 = zero;  // bytes 00-20 and 80-FF
  __m128i breaks8 = zero;  // lone LF and CR, see AddTally
  // `before` holds the bytes one back from those of `v`.
  const auto add_lanes = [&](__m128i v, __m128i before, __m128i keep) {
    const __m128i lower = _mm_or_si128(v, case_bit);
    const __m128i latin = _mm_cmplt_epi8(_mm_add_epi8(lower, eng_shift), eng_end);
    eng8 = _mm_sub_epi8(eng8, _mm_and_si128(latin, keep));
    // The arithmetic range, less the comma and full stop, plus the
    // backslash and caret (see class_vectors.h).
    const __m128i range = _mm_cmplt_epi8(_mm_add_epi8(v, mathz_shift), mathz_end);
    const __m128i paired = _mm_or_si128(v, pair_bit);
    const __m128i odd =
        _mm_xor_si128(_mm_cmpeq_epi8(paired, comma_stop), _mm_cmpeq_epi8(paired, backslash_caret));
    mathz8 = _mm_sub_epi8(mathz8, _mm_and_si128(_mm_xor_si128(range, odd), keep));
    spaces8 = _mm_sub_epi8(spaces8, _mm_and_si128(_mm_cmplt_epi8(v, space_end), keep));
    const __m128i lone = _mm_xor_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(before, cr));
    breaks8 = _mm_sub_epi8(breaks8, _mm_and_si128(lone, keep));
  };
  std::uint64_t eng = 0, mathz = 0, spaces_and_high = 0, lone_breaks = 0;
  const auto flush = [&] {
    eng += Sum(_mm_sad_epu8(eng8, zero));
    mathz += Sum(_mm_sad_epu8(mathz8, zero));
    spaces_and_high += Sum(_mm_sad_epu8(spaces8, zero));
    lone_breaks += Sum(_mm_sad_epu8(breaks8, zero));
    eng8 = mathz8 = spaces8 = breaks8 = zero;
  };
  // Loads a step at `s`; the byte before it is `s[-1]`, or that of
  // `before_data` at the start, where data[-1] may not be readable.
  const __m128i before_data = _mm_set1_epi8(after_cr ? '\r' : 0);
  TStep step{};
  const auto load = [&](const unsigned char* s, TStep& into) {
    for (std::size_t j = 0; j < kVectors; ++j) {
      into.v[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + j * kVector));
      into.before[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + j * kVector - 1));
    }
  };

  const unsigned char* const end = data + size;
  // Counts the run of whole ASCII steps that starts at `q` (after the start
  // of the data), up to kMaxAsciiRun bytes, and returns its length.
  const auto count_ascii_run = [&](const unsigned char* q) {
    const unsigned char* r = q;
    __m128i lone = zero;
    while (end - r >= static_cast<std::ptrdiff_t>(kStep) &&
           r - q < static_cast<std::ptrdiff_t>(kMaxAsciiRun)) {
      load(r, step);
      __m128i any = zero;
      for (const __m128i v : step.v) any = _mm_or_si128(any, v);
      if (_mm_movemask_epi8(any) != 0) break;
      for (std::size_t j = 0; j < kVectors; ++j) {
        lone = _mm_sub_epi8(
            lone, _mm_xor_si128(_mm_cmpeq_epi8(step.v[j], lf), _mm_cmpeq_epi8(step.before[j], cr)));
      }
      r += kStep;
    }
    const auto length = static_cast<std::size_t>(r - q);
    if (length > 0) {
      TCounts ascii;
      kernels::CountBlocksSse2(q, length, ascii);
      eng += ascii.eng;
      mathz += ascii.mathz;
      spaces_and_high += ascii.probel;
      lone_breaks += Sum(_mm_sad_epu8(lone, zero));
    }
    return length;
  };

  TMaskTally tally;
  const unsigned char* p = data;
  const __m128i all = _mm_cmpeq_epi8(zero, zero);
  int taken = kStep;
  std::size_t ascii_steps = 0;
  for (std::size_t since_flush = 0; end - p >= static_cast<std::ptrdiff_t>(kStep); p += kStep) {
    if (p == data) {
      for (std::size_t j = 0; j < kVectors; ++j) {
        step.v[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + j * kVector));
        step.before[j] =
            j > 0 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + j * kVector - 1))
                  : _mm_or_si128(_mm_slli_si128(step.v[0], 1), _mm_srli_si128(before_data, 15));
      }
    } else {
      load(p, step);
    }
    const TStepMasks masks = masks_of(step);
    taken = TakeStep(masks, masks_at, p, kStep, static_cast<std::size_t>(end - p), tally);
    if (taken != static_cast<int>(kStep)) break;
    for (std::size_t j = 0; j < kVectors; ++j) add_lanes(step.v[j], step.before[j], all);
    if (++since_flush == kStepsPerFlush) {
      flush();
      since_flush = 0;
    }
    ascii_steps = masks.high == 0 ? ascii_steps + 1 : 0;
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
    alignas(16) unsigned char copy[16 + kStep] = {};
    unsigned char* const last = copy + 16;
    const auto limit = static_cast<unsigned>(end - p);
    last[-1] = p > data ? p[-1] : after_cr ? '\r' : 0;
    for (unsigned k = 0; k < limit; ++k) last[k] = p[k];
    load(last, step);
    taken = TakeStep(masks_of(step), masks_at, last, limit, limit, tally);
  }
  if (taken > 0) {
    // Only the bytes taken of the last step.
    const __m128i count = _mm_set1_epi8(static_cast<char>(taken));
    const __m128i first = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    for (std::size_t j = 0; j < kVectors; ++j) {
      const __m128i index = _mm_add_epi8(first, _mm_set1_epi8(static_cast<char>(16 * j)));
      add_lanes(step.v[j], step.before[j], _mm_cmpgt_epi8(count, index));
    }
  }
  flush();

  // A roll back (-1) leaves out the pair lead that ends the step before.
  const auto length = static_cast<std::size_t>((p - data) + taken);
  AddTally(tally, data, length, after_cr, eng, mathz, spaces_and_high, lone_breaks, counts,
           replaced);
  return length;
}

}  // namespace ruseng::utf8_kernels

#endif  // RUSENG_HAVE_UTF8_X86_KERNELS
