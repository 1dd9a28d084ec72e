/*
 * Provides the reference figures that the census kernels' throughput is divided by: a byte sum
 * picked for the CPU, and a newline count.
 */
#include "baselines.h"

#include <cstring>

namespace ruseng::bench {
namespace {

std::uint64_t SumBytesPlain(const unsigned char* data, std::size_t size) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < size; ++i) sum += data[i];
  return sum;
}

}  // namespace

TByteSum MemoryCeiling() {
#if defined(__x86_64__)
  // SSE2 belongs to every x86-64 CPU, so only AVX2 needs a test at run time.
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return {"avx2 byte sum", &SumBytesAvx2};
  return {"sse2 byte sum", &SumBytesSse2};
#else
  return {"byte sum", &SumBytesPlain};
#endif
}

std::uint64_t SumBytesScalar(std::string_view text) {
  return SumBytesPlain(reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

std::uint64_t CountLinesMemchr(std::string_view text) {
  std::uint64_t lines = 0;
  const char* p = text.data();
  const char* const end = p + text.size();
  while ((p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p))))) {
    ++lines;
    // Without this step memchr would find the same newline for ever.
    ++p;
  }
  return lines;
}

}  // namespace ruseng::bench
