// The record census's walk with its masks made by AVX-512 (BW and VBMI), one
// vector a step: each mask is one compare into a mask register, and the
// Latin and arithmetic classes one byte permute over the code table of the
// ASCII bytes. Compiled with -mavx512f -mavx512bw -mavx512vbmi -mbmi2
// -mpopcnt; called only when the CPU has them.
#include <immintrin.h>

#include "record_steps.h"
#include "ruseng/internal/byte_codes.h"

namespace ruseng::record_steps {
namespace {

constexpr byte_codes::TCodeTable kCodes = byte_codes::MakeCodeTable();

struct TMaskMaker {
  __m512i codes_low = _mm512_loadu_si512(kCodes.codes);
  __m512i codes_high = _mm512_loadu_si512(kCodes.codes + 64);
  __m512i eng_bit = _mm512_set1_epi8(byte_codes::kEng);
  __m512i mathz_bit = _mm512_set1_epi8(byte_codes::kMathz);
  __m512i space_last = _mm512_set1_epi8(0x20);
  // As signed bytes, the continuations 80-BF are below C0, and 90-FF and
  // ASCII above 8F.
  __m512i cont_end = _mm512_set1_epi8(static_cast<char>(0xC0));
  __m512i below_90 = _mm512_set1_epi8(static_cast<char>(0x8F));
  __m512i d0 = _mm512_set1_epi8(static_cast<char>(0xD0));
  __m512i d1 = _mm512_set1_epi8(static_cast<char>(0xD1));
  __m512i x98 = _mm512_set1_epi8(static_cast<char>(0x98));
  __m512i lf = _mm512_set1_epi8('\n');
  __m512i cr = _mm512_set1_epi8('\r');

  TStepMasks operator()(const unsigned char* s) const {
    const __m512i v = _mm512_loadu_si512(s);
    // The permute takes the low seven bits: the codes of ASCII bytes, kept
    // only below 80.
    const __m512i code = _mm512_permutex2var_epi8(codes_low, v, codes_high);
    TStepMasks m;
    const __mmask64 high = _mm512_movepi8_mask(v);
    m.high = _cvtmask64_u64(high);
    m.eng = _cvtmask64_u64(_mm512_mask_test_epi8_mask(~high, code, eng_bit));
    m.mathz = _cvtmask64_u64(_mm512_mask_test_epi8_mask(~high, code, mathz_bit));
    m.space = _cvtmask64_u64(_mm512_cmple_epu8_mask(v, space_last));
    m.cont = _cvtmask64_u64(_mm512_cmplt_epi8_mask(v, cont_end));
    m.d0 = _cvtmask64_u64(_mm512_cmpeq_epi8_mask(v, d0));
    m.d1 = _cvtmask64_u64(_mm512_cmpeq_epi8_mask(v, d1));
    m.ge90 = _cvtmask64_u64(_mm512_cmpgt_epi8_mask(v, below_90));
    m.x98 = _cvtmask64_u64(_mm512_cmpeq_epi8_mask(v, x98));
    m.lf = _cvtmask64_u64(_mm512_cmpeq_epi8_mask(v, lf));
    m.cr = _cvtmask64_u64(_mm512_cmpeq_epi8_mask(v, cr));
    m.nul = _cvtmask64_u64(_mm512_testn_epi8_mask(v, v));
    return m;
  }
};

}  // namespace

TStepMasks MasksAvx512(const unsigned char* step) { return TMaskMaker()(step); }

std::size_t WalkAvx512(TWalk& walk, const unsigned char* data, std::size_t size,
                       TFoundRecords& out) {
  const TMaskMaker masks;
  return WalkSteps(walk, data, size, out, masks);
}

}  // namespace ruseng::record_steps
