// The run-time choice of a vector path that follows the census kernel: a
// path runs where its instruction set's census kernel runs, so the CPU check
// and RUSENG_KERNEL are the same for every routine of the program.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "ruseng/kernels.h"

namespace ruseng::paths {

// The paths this CPU can run, the plain one first.
template <typename TPath>
struct TPathSet {
  std::array<TPath, 4> paths;
  std::size_t size = 0;

  std::span<const TPath> Span() const { return {paths.data(), size}; }
  // Adds `path` when the census kernel of its name runs here.
  void AddIfSupported(const TPath& path) {
    for (const TKernel& kernel : SupportedKernels()) {
      if (kernel.name == path.name) {
        paths[size++] = path;
        return;
      }
    }
  }
};

// The path named like the active census kernel, else the fastest.
template <typename TPath>
const TPath& PathFollowingActiveKernel(std::span<const TPath> supported) {
  for (const TPath& path : supported) {
    if (path.name == ActiveKernel().name) return path;
  }
  return supported.back();
}

}  // namespace ruseng::paths
