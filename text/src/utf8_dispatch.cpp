// The run-time choice of the UTF-8 census's path, following the census kernel.
#include "path_choice.h"
#include "ruseng/utf8_census.h"
#include "utf8_kernel_list.h"

namespace ruseng {
namespace {

// Lists the candidate paths, scalar first, then by rising vector width; the accessors below build
// the list and choose from it only once.
paths::TPathSet<TUtf8Path> DetectPaths() {
  paths::TPathSet<TUtf8Path> set;
  // Added without a CPU check, so the set is never empty.
  set.paths[set.size++] = {"scalar", nullptr};
#if RUSENG_HAVE_UTF8_X86_KERNELS
  set.AddIfSupported({"sse2", &utf8_kernels::CountBlocksSse2});
  set.AddIfSupported({"avx2", &utf8_kernels::CountBlocksAvx2});
  set.AddIfSupported({"avx512", &utf8_kernels::CountBlocksAvx512});
#endif
  return set;
}

}  // namespace

std::span<const TUtf8Path> SupportedUtf8Paths() {
  // Static, since the returned span views this set after the call ends.
  static const paths::TPathSet<TUtf8Path> set = DetectPaths();
  return set.Span();
}

const TUtf8Path& ActiveUtf8Path() {
  static const TUtf8Path& active = paths::PathFollowingActiveKernel(SupportedUtf8Paths());
  return active;
}

}  // namespace ruseng
