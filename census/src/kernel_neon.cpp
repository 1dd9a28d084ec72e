// The census over 16-byte blocks with NEON (AArch64, where NEON is always
// present). Unsigned byte compares make every class a plain range test.
#include "ruseng/internal/census_blocks.h"
#include "ruseng/internal/class_vectors.h"

#if RUSENG_HAVE_NEON_KERNEL
#include <arm_neon.h>

namespace ruseng::kernels {
namespace {

constexpr std::size_t kBlock = 16;
// A byte lane counter gains at most 1 per block, so it holds 255 blocks.
constexpr std::size_t kBlocksPerFlush = 255;

}  // namespace

std::size_t CountBlocksNeon(const unsigned char* data, std::size_t size, TCounts& counts) {
  using namespace class_vectors;
  const uint8x16_t case_bit = vdupq_n_u8(kCaseBit);
  const uint8x16_t latin_first = vdupq_n_u8(kLatinFirst);
  const uint8x16_t latin_count = vdupq_n_u8(kLatinCount);
  const uint8x16_t rus_first = vdupq_n_u8(kRusFirst);
  const uint8x16_t probel_last = vdupq_n_u8(kProbelLast);
  const uint8x16_t mathz_first = vdupq_n_u8(kMathzRangeFirst);
  const uint8x16_t mathz_count = vdupq_n_u8(kMathzRangeCount);
  // The arithmetic range, less the comma and full stop, plus the backslash
  // and caret (see class_vectors.h).
  const uint8x16_t pair_bit = vdupq_n_u8(kPairBit);
  const uint8x16_t comma_stop = vdupq_n_u8(kCommaStop);
  const uint8x16_t backslash_caret = vdupq_n_u8(kBackslashCaret);

  std::uint64_t e = 0, r = 0, m = 0, s = 0;
  const std::size_t blocks = size / kBlock;
  const unsigned char* p = data;
  for (std::size_t done = 0; done < blocks;) {
    const std::size_t run = blocks - done < kBlocksPerFlush ? blocks - done : kBlocksPerFlush;
    done += run;
    uint8x16_t eng8 = vdupq_n_u8(0), rus8 = eng8, mathz8 = eng8, probel8 = eng8;
    for (std::size_t i = 0; i < run; ++i, p += kBlock) {
      const uint8x16_t b = vld1q_u8(p);
      // Compare results are 0xFF per matching lane, so subtracting adds 1.
      eng8 = vsubq_u8(eng8, vcltq_u8(vsubq_u8(vorrq_u8(b, case_bit), latin_first), latin_count));
      rus8 = vsubq_u8(rus8, vcgeq_u8(b, rus_first));
      probel8 = vsubq_u8(probel8, vcleq_u8(b, probel_last));
      const uint8x16_t range = vcltq_u8(vsubq_u8(b, mathz_first), mathz_count);
      const uint8x16_t paired = vorrq_u8(b, pair_bit);
      const uint8x16_t odd =
          veorq_u8(vceqq_u8(paired, comma_stop), vceqq_u8(paired, backslash_caret));
      mathz8 = vsubq_u8(mathz8, veorq_u8(range, odd));
    }
    // Widening sum across the lanes: at most 16 * 255, which fits 16 bits.
    e += vaddlvq_u8(eng8);
    r += vaddlvq_u8(rus8);
    m += vaddlvq_u8(mathz8);
    s += vaddlvq_u8(probel8);
  }

  const std::size_t length = blocks * kBlock;
  counts.eng += e;
  counts.rus += r;
  counts.mathz += m;
  counts.probel += s;
  counts.znak += length - e - r - m - s;
  return length;
}

}  // namespace ruseng::kernels

#endif  // RUSENG_HAVE_NEON_KERNEL
