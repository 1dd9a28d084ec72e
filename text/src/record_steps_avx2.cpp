// The record census's walk with its masks made by AVX2, two vectors a step.
// Compiled with -mavx2 -mbmi2 -mpopcnt; called only when the CPU has them.
#include <immintrin.h>

#include "record_steps.h"
#include "ruseng/internal/avx2_lanes.h"
#include "ruseng/internal/class_vectors.h"

namespace ruseng::record_steps {
namespace {

using avx2_lanes::Table16;

std::uint64_t Join(__m256i low, __m256i high) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(low)) |
         static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(high))) << 32;
}

// The constants are members, set once a walk, so that the compiler keeps
// them in registers across its steps.
struct TMaskMaker {
  __m256i low_nibble = _mm256_set1_epi8(0x0F);
  __m256i code_by_high = Table16(class_vectors::kCodeByHigh);
  __m256i code_by_low = Table16(class_vectors::kCodeByLow);
  __m256i weight_by_code = Table16(class_vectors::kWeightByCode);
  __m256i eng_weight = _mm256_set1_epi8(class_vectors::kEngWeight);
  __m256i mathz_weight = _mm256_set1_epi8(class_vectors::kMathzWeight);
  // As signed bytes, 00-20 and 80-FF are below 21, the continuations 80-BF
  // below C0, and 90-FF and ASCII above 8F.
  __m256i space_end = _mm256_set1_epi8(class_vectors::AsChar(class_vectors::kProbelLast + 1));
  __m256i cont_end = _mm256_set1_epi8(class_vectors::AsChar(0xC0));
  __m256i below_90 = _mm256_set1_epi8(class_vectors::AsChar(0x8F));
  __m256i d0 = _mm256_set1_epi8(class_vectors::AsChar(0xD0));
  __m256i d1 = _mm256_set1_epi8(class_vectors::AsChar(0xD1));
  __m256i x98 = _mm256_set1_epi8(class_vectors::AsChar(0x98));
  __m256i lf = _mm256_set1_epi8('\n');
  __m256i cr = _mm256_set1_epi8('\r');
  __m256i zero = _mm256_setzero_si256();

  __m256i Weight(__m256i v) const {
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(v, 4), low_nibble);
    const __m256i code = _mm256_and_si256(_mm256_shuffle_epi8(code_by_high, high),
                                          _mm256_shuffle_epi8(code_by_low, v));
    return _mm256_shuffle_epi8(weight_by_code, code);
  }

  TStepMasks operator()(const unsigned char* s) const {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 32));
    const __m256i wa = Weight(a), wb = Weight(b);
    TStepMasks m;
    m.high = Join(a, b);
    m.eng = Join(_mm256_cmpeq_epi8(wa, eng_weight), _mm256_cmpeq_epi8(wb, eng_weight));
    m.mathz = Join(_mm256_cmpeq_epi8(wa, mathz_weight), _mm256_cmpeq_epi8(wb, mathz_weight));
    m.space = Join(_mm256_cmpgt_epi8(space_end, a), _mm256_cmpgt_epi8(space_end, b)) & ~m.high;
    m.cont = Join(_mm256_cmpgt_epi8(cont_end, a), _mm256_cmpgt_epi8(cont_end, b));
    m.d0 = Join(_mm256_cmpeq_epi8(a, d0), _mm256_cmpeq_epi8(b, d0));
    m.d1 = Join(_mm256_cmpeq_epi8(a, d1), _mm256_cmpeq_epi8(b, d1));
    m.ge90 = Join(_mm256_cmpgt_epi8(a, below_90), _mm256_cmpgt_epi8(b, below_90));
    m.x98 = Join(_mm256_cmpeq_epi8(a, x98), _mm256_cmpeq_epi8(b, x98));
    m.lf = Join(_mm256_cmpeq_epi8(a, lf), _mm256_cmpeq_epi8(b, lf));
    m.cr = Join(_mm256_cmpeq_epi8(a, cr), _mm256_cmpeq_epi8(b, cr));
    m.nul = Join(_mm256_cmpeq_epi8(a, zero), _mm256_cmpeq_epi8(b, zero));
    return m;
  }
};

}  // namespace

TStepMasks MasksAvx2(const unsigned char* step) { return TMaskMaker()(step); }

std::size_t WalkAvx2(TWalk& walk, const unsigned char* data, std::size_t size, TFoundRecords& out) {
  const TMaskMaker masks;
  return WalkSteps(walk, data, size, out, masks);
}

}  // namespace ruseng::record_steps
