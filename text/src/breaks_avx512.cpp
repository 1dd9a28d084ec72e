// Compiled with -mavx512f -mavx512bw; called only where the AVX-512 census
// kernel runs.
#include <algorithm>
#include <cstring>

#include "breaks_kernel.h"

namespace ruseng::breaks {

TBreakCounts CountBreaksAvx512(std::string_view bytes) {
  using TBytes64 = unsigned char __attribute__((vector_size(64)));
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  TBreakCounts total;
  std::size_t i = 0;
  while (n - i >= 64) {
    // Up to 255 vectors into 8-bit lanes, then the lanes are summed.
    const std::size_t vectors = std::min<std::size_t>((n - i) / 64, 255);
    TBytes64 lf{}, cr{}, x98{};
    for (std::size_t v = 0; v < vectors; ++v, i += 64) {
      TBytes64 b;
      std::memcpy(&b, p + i, sizeof b);
      // A comparison gives -1 in each lane that matches.
      lf -= reinterpret_cast<TBytes64>(b == '\n');
      cr -= reinterpret_cast<TBytes64>(b == '\r');
      x98 -= reinterpret_cast<TBytes64>(b == 0x98);
    }
    for (int lane = 0; lane < 64; ++lane) {
      total.lf += lf[lane];
      total.cr += cr[lane];
      total.x98 += x98[lane];
    }
  }
  return CountTail(p, i, n, total);
}

}  // namespace ruseng::breaks
