/*
 * Routes break counting to the build that matches the active census kernel.
 */
#include "breaks_kernel.h"
#include "ruseng/kernels.h"

namespace ruseng::breaks {

TBreakCounts CountBreaks(std::string_view bytes) {
  // Initialised once, thread-safely, so the first call fixes the choice.
  static const auto count = [] {
#ifdef RUSENG_BREAKS_AVX2
    if (ActiveKernel().name == "avx512") return &CountBreaksAvx512;
    if (ActiveKernel().name == "avx2") return &CountBreaksAvx2;
#endif
    return &CountBreaksPortable;
  }();
  return count(bytes);
}

}  // namespace ruseng::breaks
