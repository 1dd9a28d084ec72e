// The scalar quick pass and the run-time choice among the quick passes,
// following the census kernel.
#include "mixed_word_quick.h"

#include "path_choice.h"

namespace ruseng::mixed_words {

// Data of 64 bytes or fewer gives 0 with `until` 0 and `scripts` unchanged: QuickMasksScalar reads
// p[64] for the last byte's successor, so TakeBlocks needs 65 bytes.
std::size_t QuickPassScalar(const unsigned char* data, std::size_t size, std::uint8_t& scripts,
                            std::size_t& until) {
  return TakeBlocks(data, size, scripts, until,
                    [](const unsigned char* p) { return QuickMasksScalar(p); });
}

namespace {

paths::TPathSet<TQuickPath> DetectPaths() {
  paths::TPathSet<TQuickPath> set;
  // Added without a CPU check, so the set is never empty.
  set.paths[set.size++] = {"scalar", &QuickPassScalar};
#if RUSENG_HAVE_MIXED_QUICK_X86
  set.AddIfSupported({"sse2", &QuickPassSse2});
  set.AddIfSupported({"avx2", &QuickPassAvx2});
  set.AddIfSupported({"avx512", &QuickPassAvx512});
#endif
  return set;
}

}  // namespace

std::span<const TQuickPath> SupportedQuickPaths() {
  // Built once, on the first call; static, so that the span handed out outlives the call.
  static const paths::TPathSet<TQuickPath> set = DetectPaths();
  return set.Span();
}

const TQuickPath& ActiveQuickPath() {
  // Chosen on the first call and kept for the rest of the process.
  static const TQuickPath& active = paths::PathFollowingActiveKernel(SupportedQuickPaths());
  return active;
}

}  // namespace ruseng::mixed_words
