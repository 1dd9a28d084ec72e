// The share arithmetic against the exact reference, on arbitrary pairs of
// 64-bit counts whose sum fits in 64 bits (the counts of one text).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ruseng/census.h"
#include "share_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
#if RUSENG_HAVE_INT128
  if (size < 16) return 0;
  std::uint64_t rus = 0, eng = 0;
  std::memcpy(&rus, data, 8);
  std::memcpy(&eng, data + 8, 8);
  // A third byte, when present, narrows the counts so that small and
  // 32-bit-sized pairs are as common as huge ones.
  if (size > 16) {
    const int bits = data[16] % 64 + 1;
    rus >>= 64 - bits;
    eng >>= 64 - bits;
  }
  if (rus + eng < rus) return 0;  // no text has that many letters
  const double ratio = ruseng::CyrillicRatio(rus, eng);
  const double expected = ruseng::reference::ReferenceRatio(rus, eng);
  if (std::memcmp(&ratio, &expected, 8) != 0) std::abort();
  if (ruseng::PercentTextOf(ratio) != ruseng::reference::ReferencePercentText(ratio)) std::abort();
#if RUSENG_HAVE_X87
  const double x87 = ruseng::reference::X87Ratio(rus, eng);
  if (std::memcmp(&ratio, &x87, 8) != 0) std::abort();
  if (ruseng::PercentTextOf(ratio) != ruseng::reference::X87PercentText(ratio)) std::abort();
#endif
#else
  (void)data;
  (void)size;
#endif
  return 0;
}
