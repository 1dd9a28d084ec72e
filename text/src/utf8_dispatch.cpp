// The run-time choice of the UTF-8 census's path. It follows the byte
// census: a vector path runs where that instruction set's census kernel
// runs, so the CPU check and RUSENG_KERNEL are the same for both.
#include <array>
#include <cstddef>

#include "ruseng/kernels.h"
#include "ruseng/utf8_census.h"
#include "utf8_kernel_list.h"

namespace ruseng {
namespace {

struct TPathSet {
  std::array<TUtf8Path, 3> paths;
  std::size_t size = 0;
};

bool KernelSupported(std::string_view name) {
  for (const TKernel& kernel : SupportedKernels()) {
    if (kernel.name == name) return true;
  }
  return false;
}

TPathSet DetectPaths() {
  TPathSet set;
  set.paths[set.size++] = {"scalar", nullptr};
#if RUSENG_HAVE_UTF8_X86_KERNELS
  if (KernelSupported("sse2")) set.paths[set.size++] = {"sse2", &utf8_kernels::CountBlocksSse2};
  if (KernelSupported("avx2")) set.paths[set.size++] = {"avx2", &utf8_kernels::CountBlocksAvx2};
#endif
  return set;
}

const TUtf8Path& ChoosePath() {
  const std::span<const TUtf8Path> supported = SupportedUtf8Paths();
  for (const TUtf8Path& path : supported) {
    if (path.name == ActiveKernel().name) return path;
  }
  return supported.back();
}

}  // namespace

std::span<const TUtf8Path> SupportedUtf8Paths() {
  static const TPathSet set = DetectPaths();
  return {set.paths.data(), set.size};
}

const TUtf8Path& ActiveUtf8Path() {
  static const TUtf8Path& active = ChoosePath();
  return active;
}

}  // namespace ruseng
