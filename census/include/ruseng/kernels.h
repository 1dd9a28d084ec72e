// The counting kernels behind CountText and the run-time choice among them.
#pragma once

#include <span>
#include <string_view>

#include "ruseng/census.h"

namespace ruseng {

// One counting routine. Every kernel gives exactly the counts of
// CountTextScalar for every input.
struct TKernel {
  std::string_view name;  // "scalar", "sse2", "avx2", "avx512" or "neon"
  TCounts (*Count)(std::string_view text);
};

// The kernels this CPU can run, the scalar one first and the fastest last.
std::span<const TKernel> SupportedKernels();

// The kernel CountText uses, chosen on first use and kept for the life of
// the process: the one named by the environment variable RUSENG_KERNEL if
// this CPU supports it, otherwise the fastest supported one.
const TKernel& ActiveKernel();

}  // namespace ruseng
