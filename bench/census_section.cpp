// The census kernels on a buffer in cache and one out of cache, on mixed
// Russian-English text and on random bytes. Each kernel's throughput is set
// beside two baselines timed on the same buffer: the memory ceiling (a plain
// read that sums the bytes) and a memchr line count.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "baselines.h"
#include "ruseng/census.h"
#include "ruseng/kernels.h"
#include "sections.h"

namespace ruseng::bench {
namespace {

struct TData {
  const char* name;
  void (*Fill)(TBuffer& buffer, std::uint64_t seed);
};

void RunOne(TContext& context, const TData& data, std::size_t size) {
  TBuffer buffer(size);
  data.Fill(buffer, 1251);
  const std::string_view text = buffer.View();
  const std::string label = SizeName(size) + " " + data.name;
  const TOptions& options = context.options;

  // The expected results, computed once with the plain routines.
  const TCounts expected = CountTextScalar(text);
  const std::uint64_t expected_sum = SumBytesScalar(text);
  const std::uint64_t expected_lines =
      static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));

  // Every routine is checked once, then all are timed together.
  const TByteSum ceiling = MemoryCeiling();
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  Check(ceiling.Sum(bytes, size) == expected_sum, ceiling.name);
  Check(CountLinesMemchr(text) == expected_lines, "memchr line count");
  std::vector<std::string> names = {std::string(ceiling.name), "memchr line count"};
  std::vector<std::function<void()>> routines = {
      [&] {
        const std::uint64_t sum = ceiling.Sum(bytes, size);
        DoNotOptimize(sum);
      },
      [&] {
        const std::uint64_t lines = CountLinesMemchr(text);
        DoNotOptimize(lines);
      },
  };
  const TKernel& active = ActiveKernel();
  std::size_t active_index = 0;
  for (const TKernel& kernel : SupportedKernels()) {
    names.push_back("census " + std::string(kernel.name));
    Check(kernel.Count(text) == expected, names.back());
    if (kernel.name == active.name) active_index = routines.size();
    routines.push_back([&text, &kernel] {
      const TCounts counts = kernel.Count(text);
      DoNotOptimize(counts);
    });
  }
  const std::vector<double> gbps = MeasureGbps(size, options, routines);
  const double ceiling_gbps = gbps[0], lines_gbps = gbps[1];

  std::printf("\n%s (%llu Latin, %llu Cyrillic, %llu lines)\n", label.c_str(),
              static_cast<unsigned long long>(expected.eng),
              static_cast<unsigned long long>(expected.rus),
              static_cast<unsigned long long>(expected_lines));
  std::printf("  %-22s %8s %12s %12s\n", "routine", "GB/s", "x ceiling", "x memchr");
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::printf("  %-22s %8.2f %12.2f %12.2f\n", names[i].c_str(), gbps[i], gbps[i] / ceiling_gbps,
                gbps[i] / lines_gbps);
  }
  std::fflush(stdout);

  const std::string who = names[active_index] + ", " + label;
  if (size > options.small_bytes) {
    context.targets.push_back({who + " / memory ceiling", gbps[active_index] / ceiling_gbps, 0.85});
  } else {
    context.targets.push_back({who + " / memchr lines", gbps[active_index] / lines_gbps, 2.0});
  }
}

}  // namespace

void RunCensusSection(TContext& context) {
  const TData kData[] = {{"text", &FillMixedText}, {"random", &FillRandomBytes}};
  std::printf("Census kernels, one core; active kernel: %.*s\n",
              static_cast<int>(ActiveKernel().name.size()), ActiveKernel().name.data());
  for (const std::size_t size : {context.options.small_bytes, context.options.big_bytes}) {
    for (const TData& data : kData) RunOne(context, data, size);
  }
}

}  // namespace ruseng::bench
