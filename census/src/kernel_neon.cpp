// The census over 16-byte blocks with NEON (AArch64, where NEON is always
// present). Unsigned byte compares make every class a plain range test.
#include "kernel_list.h"

#if RUSENG_HAVE_NEON_KERNEL
#include <arm_neon.h>

namespace ruseng::kernels {
namespace {

constexpr std::size_t kBlock = 16;
// A byte lane counter gains at most 1 per block, so it holds 255 blocks.
constexpr std::size_t kBlocksPerFlush = 255;

}  // namespace

std::size_t CountBlocksNeon(const unsigned char* data, std::size_t size, TCounts& counts) {
  const uint8x16_t case_bit = vdupq_n_u8(0x20);
  const uint8x16_t a = vdupq_n_u8('a');
  const uint8x16_t letters = vdupq_n_u8(26);
  const uint8x16_t rus_start = vdupq_n_u8(0xC0);
  const uint8x16_t probel_max = vdupq_n_u8(0x20);
  const uint8x16_t paren = vdupq_n_u8('(');
  const uint8x16_t paren_to_nine = vdupq_n_u8('9' - '(' + 1);
  // b | 2 sends the comma and full stop (2C, 2E) to 2E and the backslash and
  // caret (5C, 5E) to 5E; no other byte reaches either value.
  const uint8x16_t bit1 = vdupq_n_u8(2);
  const uint8x16_t comma_stop = vdupq_n_u8(0x2E);
  const uint8x16_t backslash_caret = vdupq_n_u8(0x5E);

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
      eng8 = vsubq_u8(eng8, vcltq_u8(vsubq_u8(vorrq_u8(b, case_bit), a), letters));
      rus8 = vsubq_u8(rus8, vcgeq_u8(b, rus_start));
      probel8 = vsubq_u8(probel8, vcleq_u8(b, probel_max));
      // 28-39 less the comma and full stop, plus the backslash and caret. The
      // first pair lies inside the range and the second outside, so xor
      // removes the one and adds the other.
      const uint8x16_t range = vcltq_u8(vsubq_u8(b, paren), paren_to_nine);
      const uint8x16_t paired = vorrq_u8(b, bit1);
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
