// The run-time choice of the counting kernel.
#include <array>
#include <cstddef>
#include <cstdlib>

#include "ruseng/census.h"
#include "ruseng/internal/census_blocks.h"
#include "ruseng/kernels.h"

namespace ruseng {
namespace {

using TCountBlocks = std::size_t (*)(const unsigned char* data, std::size_t size, TCounts& counts);

// A vector kernel counts the whole blocks; the scalar routine counts the tail.
template <TCountBlocks CountBlocks>
TCounts CountWith(std::string_view text) {
  TCounts counts;
  const std::size_t done =
      CountBlocks(reinterpret_cast<const unsigned char*>(text.data()), text.size(), counts);
  return counts += CountTextScalar(text.substr(done));
}

#if RUSENG_HAVE_X86_KERNELS
bool CpuHasAvx2() {
  // Also checks that the OS saves the YMM registers.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

bool CpuHasAvx512() {
  // The byte permutes need VBMI beside BW; the check includes the OS's saving
  // of the ZMM registers and the mask registers.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vbmi");
}
#endif

struct TKernelSet {
  std::array<TKernel, 4> kernels;
  std::size_t size = 0;
};

TKernelSet DetectKernels() {
  TKernelSet set;
  set.kernels[set.size++] = {"scalar", &CountTextScalar};
#if RUSENG_HAVE_X86_KERNELS
  set.kernels[set.size++] = {"sse2", &CountWith<kernels::CountBlocksSse2>};
  if (CpuHasAvx2()) set.kernels[set.size++] = {"avx2", &CountWith<kernels::CountBlocksAvx2>};
  if (CpuHasAvx2() && CpuHasAvx512()) {
    set.kernels[set.size++] = {"avx512", &CountWith<kernels::CountBlocksAvx512>};
  }
#endif
#if RUSENG_HAVE_NEON_KERNEL
  set.kernels[set.size++] = {"neon", &CountWith<kernels::CountBlocksNeon>};
#endif
  return set;
}

const TKernel& ChooseKernel() {
  const std::span<const TKernel> supported = SupportedKernels();
  // An unknown or unsupported name is no error: the fastest kernel serves.
  if (const char* forced = std::getenv("RUSENG_KERNEL")) {
    for (const TKernel& kernel : supported) {
      if (kernel.name == forced) return kernel;
    }
  }
  return supported.back();
}

}  // namespace

std::span<const TKernel> SupportedKernels() {
  static const TKernelSet set = DetectKernels();
  return {set.kernels.data(), set.size};
}

const TKernel& ActiveKernel() {
  static const TKernel& active = ChooseKernel();
  return active;
}

TCounts CountText(std::string_view text) { return ActiveKernel().Count(text); }

}  // namespace ruseng
