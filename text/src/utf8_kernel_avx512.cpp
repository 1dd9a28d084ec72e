// The UTF-8 census's block routine with AVX-512 (BW and VBMI): one vector a
// step. A step of ASCII and D0/D1 pairs is checked with compares into masks
// against the bytes one back; its Latin and arithmetic bytes are weighed in
// byte lanes by one permute through a table of the 128 ASCII bytes, and its
// spaces, lone line breaks and continuations are popcounts of its masks.
// Every other step goes through the shared half (utf8_kernel_masks.h). Only
// this file is compiled with AVX-512; the census calls it after checking the
// CPU.
#include "utf8_kernel_list.h"

#if RUSENG_HAVE_UTF8_X86_KERNELS
#include <immintrin.h>

#include "ruseng/char_class.h"
#include "ruseng/internal/class_vectors.h"
#include "utf8_kernel_masks.h"

namespace ruseng::utf8_kernels {
namespace {

// The Latin weights count in the low nibbles of byte lanes, which hold 15:
// the lanes are folded every 15 steps.
constexpr std::size_t kStepsPerFlush = 15;
constexpr std::size_t kPrefetchDistance = 2048;
static_assert(class_vectors::kEngWeight == 1 && class_vectors::kMathzWeight == 16);

// The weight of each ASCII byte, as the census's nibble tables give it.
struct TAsciiWeights {
  alignas(64) std::uint8_t of[128] = {};
};

constexpr TAsciiWeights MakeAsciiWeights() {
  TAsciiWeights weights;
  for (unsigned b = 0; b < 128; ++b) {
    const TCharClass c = kCharClassTable[b];
    weights.of[b] = c == TCharClass::Eng     ? class_vectors::kEngWeight
                    : c == TCharClass::Mathz ? class_vectors::kMathzWeight
                                             : 0;
  }
  return weights;
}

inline constexpr TAsciiWeights kAsciiWeights = MakeAsciiWeights();
static_assert(kAsciiWeights.of['a'] == 1 && kAsciiWeights.of['7'] == 16 &&
              kAsciiWeights.of[' '] == 0 && kAsciiWeights.of['^'] == 16);

// GCC 12 rebuilds byte constants inside the loop with a move and a
// broadcast; an empty asm makes each a value it cannot see through, which it
// keeps in a register (there are 32).
__m512i Kept(__m512i constant) {
  asm("" : "+v"(constant));
  return constant;
}

std::uint64_t Bits(__mmask64 mask) { return _cvtmask64_u64(mask); }

// The sum of the 64-bit lanes. The masked extracts keep GCC 12 from warning
// of an uninitialised source, as _mm512_reduce_add_epi64 makes it do.
std::uint64_t Sum(__m512i lanes) {
  const __m256i four = _mm256_add_epi64(_mm512_maskz_extracti64x4_epi64(0xF, lanes, 0),
                                        _mm512_maskz_extracti64x4_epi64(0xF, lanes, 1));
  const __m128i two =
      _mm_add_epi64(_mm256_castsi256_si128(four), _mm256_extracti128_si256(four, 1));
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(two)) +
         static_cast<std::uint64_t>(_mm_extract_epi64(two, 1));
}

}  // namespace

std::size_t CountBlocksAvx512(const unsigned char* data, std::size_t size, bool after_cr,
                              TCounts& counts, std::uint64_t& replaced) {
  using class_vectors::AsChar;
  const __m512i zero = _mm512_setzero_si512();
  const __m512i one = Kept(_mm512_set1_epi8(1));
  const __m512i low_nibble = Kept(_mm512_set1_epi8(0x0F));
  const __m512i weights_low = _mm512_load_si512(kAsciiWeights.of);
  const __m512i weights_high = _mm512_load_si512(kAsciiWeights.of + 64);
  // As signed bytes, 00-20 and 80-FF are below 21 and the continuations
  // 80-BF below C0; the continuations from 90 up are above 8F.
  const __m512i space_end = Kept(_mm512_set1_epi8(AsChar(class_vectors::kProbelLast + 1)));
  const __m512i cont_end = Kept(_mm512_set1_epi8(AsChar(0xC0)));
  const __m512i below_90 = Kept(_mm512_set1_epi8(AsChar(0x8F)));
  const __m512i pair_lead_bits = Kept(_mm512_set1_epi8(AsChar(0xFE)));  // D0 and D1 alike
  const __m512i d0 = Kept(_mm512_set1_epi8(AsChar(0xD0)));
  const __m512i flip_bit_4 = Kept(_mm512_set1_epi8(0x10));
  const __m512i above_c1 = Kept(_mm512_set1_epi8(AsChar(0xC2)));
  const __m512i d1 = Kept(_mm512_set1_epi8(AsChar(0xD1)));
  const __m512i lf = Kept(_mm512_set1_epi8('\n'));
  const __m512i cr = Kept(_mm512_set1_epi8('\r'));

  const auto masks_of = [&](__m512i v) {
    return TStepMasks{
        Bits(_mm512_movepi8_mask(v)),
        Bits(_mm512_cmplt_epi8_mask(v, cont_end)),
        Bits(_mm512_cmpeq_epi8_mask(v, d0)),
        Bits(_mm512_cmpeq_epi8_mask(v, d1)),
        Bits(_mm512_cmpgt_epi8_mask(v, below_90)),
    };
  };
  const auto masks_at = [&](const unsigned char* s) { return masks_of(_mm512_loadu_si512(s)); };

  __m512i weights = zero;  // Latin in the low nibble, arithmetic in the high one
  __m512i both_sum = zero, latin_sum = zero;
  // Counted from masks on the scalar side, which the vector side leaves idle.
  std::uint64_t spaces_and_high = 0, lone_breaks = 0, fast_conts = 0;
  // `before` holds the bytes one back from those of `v`; `keep` the bytes taken.
  const auto add_lanes = [&](__m512i v, __m512i before, __mmask64 keep) {
    weights = _mm512_add_epi8(
        weights, _mm512_maskz_permutex2var_epi8(_mm512_mask_cmpge_epi8_mask(keep, v, zero),
                                                weights_low, v, weights_high));
    spaces_and_high += PopCount(Bits(_mm512_mask_cmplt_epi8_mask(keep, v, space_end)));
    lone_breaks += PopCount(Bits(_mm512_mask_cmpeq_epi8_mask(keep, v, lf)) ^
                            Bits(_mm512_mask_cmpeq_epi8_mask(keep, before, cr)));
  };
  const auto flush = [&] {
    both_sum = _mm512_add_epi64(both_sum, _mm512_sad_epu8(weights, zero));
    latin_sum =
        _mm512_add_epi64(latin_sum, _mm512_sad_epu8(_mm512_and_si512(weights, low_nibble), zero));
    weights = zero;
  };

  TMaskTally tally;
  const unsigned char* const end = data + size;
  const unsigned char* p = data;
  // Where the last step that the shared half took ended; a step that starts
  // elsewhere follows one counted here, which leaves only pair leads to carry.
  const unsigned char* shared_end = data;
  const auto carries_before = [&](const unsigned char* s) {
    if (s != shared_end && s > data) {
      tally.carries = {s[-1] == 0xD0 ? 1u : 0u, s[-1] == 0xD1 ? 1u : 0u, 0};
    }
  };
  const __mmask64 all = ~__mmask64{0};
  int taken = kStep;
  // Counts the full step `v` at p, whose bytes one back are `before`; false
  // when it stops the routine, with `taken` set as TakeStep sets it.
  const auto step = [&](__m512i v, __m512i before) __attribute__((always_inline)) {
    // Continuations, and the bytes after a pair lead, where they belong.
    const std::uint64_t cont = Bits(_mm512_cmplt_epi8_mask(v, cont_end));
    const std::uint64_t expected =
        Bits(_mm512_cmpeq_epi8_mask(_mm512_and_si512(before, pair_lead_bits), d0));
    // Every lead but D0 and D1: with bit 4 flipped, D0 and D1 become C0 and
    // C1, and C0-CF and D2-FF all lie above them; the other bytes stay below.
    const std::uint64_t other_leads =
        Bits(_mm512_cmpge_epu8_mask(_mm512_xor_si512(v, flip_bit_4), above_c1));
    // A pair that is not a letter: D0 before 80-8F, D1 before 90-BF. The
    // masks are combined as integers, which GCC 12 turns partly into mask
    // operations of its own choice; that mix ran faster than either kind
    // alone.
    const std::uint64_t after1 = Bits(_mm512_test_epi8_mask(before, one));
    const std::uint64_t not_letter =
        expected & ~(Bits(_mm512_cmpgt_epi8_mask(v, below_90)) ^ after1);
    const std::uint64_t wrong = (cont ^ expected) | other_leads;
    if ((wrong | not_letter) != 0) [[unlikely]] {
      if (wrong != 0) {
        carries_before(p);
        taken = TakeStep(masks_of(v), masks_at, p, kStep, static_cast<std::size_t>(end - p), tally);
        shared_end = p + kStep;
        if (taken != static_cast<int>(kStep)) {
          if (taken > 0) add_lanes(v, before, Below(taken));
          return false;
        }
        add_lanes(v, before, all);
        return true;
      }
      // As ё: rare enough for a loop.
      for (std::uint64_t bits = not_letter; bits != 0; bits &= bits - 1) {
        const unsigned k = LowestBit(bits);
        ++tally.fast_not_letters;
        tally.fast_replaced += PairHasNoForm((after1 >> k) & 1, p[k]) ? 1 : 0;
      }
    }
    fast_conts += PopCount(cont);
    add_lanes(v, before, all);
    return true;
  };

  bool going = true;
  if (end - p >= static_cast<std::ptrdiff_t>(kStep)) {
    // data[-1] may not be readable: the first step takes the byte before
    // from a register.
    const __m512i v = _mm512_loadu_si512(p);
    const __m512i shift_in = _mm512_set_epi8(
        62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46, 45, 44, 43, 42, 41, 40,
        39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17,
        16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 64);
    going = step(v, _mm512_permutex2var_epi8(v, shift_in, _mm512_set1_epi8(after_cr ? '\r' : 0)));
    if (going) {
      p += kStep;
      flush();
    }
  }
  while (going && end - p >= static_cast<std::ptrdiff_t>(kStep)) {
    const std::size_t steps =
        std::min<std::size_t>(kStepsPerFlush, static_cast<std::size_t>(end - p) / kStep);
    const unsigned char* const group_end = p + steps * kStep;
    for (; p != group_end; p += kStep) {
      // A prefetch past the end of the buffer is harmless: it never faults.
      _mm_prefetch(reinterpret_cast<const char*>(p + kPrefetchDistance), _MM_HINT_T0);
      if (!step(_mm512_loadu_si512(p), _mm512_loadu_si512(p - 1))) {
        going = false;
        break;
      }
    }
    flush();
  }
  if (going) {
    // The last bytes, fewer than a step, from a copy padded with zeros, after
    // the byte before them.
    alignas(64) unsigned char copy[64 + kStep] = {};
    unsigned char* const last = copy + 64;
    const auto limit = static_cast<unsigned>(end - p);
    last[-1] = p > data ? p[-1] : after_cr ? '\r' : 0;
    for (unsigned k = 0; k < limit; ++k) last[k] = p[k];
    const __m512i v = _mm512_load_si512(last);
    carries_before(p);
    taken = TakeStep(masks_of(v), masks_at, last, limit, limit, tally);
    if (taken > 0) add_lanes(v, _mm512_loadu_si512(last - 1), Below(taken));
  }
  flush();

  const std::uint64_t both = Sum(both_sum), latin = Sum(latin_sum);
  tally.fast_conts += fast_conts;
  // A roll back (-1) leaves out the pair lead that ends the step before.
  const auto length = static_cast<std::size_t>((p - data) + taken);
  AddTally(tally, data, length, after_cr, latin, (both - latin) / 16, spaces_and_high, lone_breaks,
           counts, replaced);
  return length;
}

}  // namespace ruseng::utf8_kernels

#endif  // RUSENG_HAVE_UTF8_X86_KERNELS
