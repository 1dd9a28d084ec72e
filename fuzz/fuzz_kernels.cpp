// Every counting kernel against the scalar reference, on arbitrary bytes, at
// an arbitrary offset (alignment) and cut at an arbitrary point.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ruseng/census.h"
#include "ruseng/kernels.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t skip = data[0] % 64;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
  const std::string_view text = rest.substr(std::min(skip, rest.size()));
  const std::size_t cut = text.empty() ? 0 : data[1] * 257 % (text.size() + 1);
  const ruseng::TCounts expected = ruseng::CountTextScalar(text);
  if (expected.Length() != text.size()) std::abort();
  for (const ruseng::TKernel& kernel : ruseng::SupportedKernels()) {
    if (kernel.Count(text) != expected) std::abort();
    if (kernel.Count(text.substr(0, cut)) + kernel.Count(text.substr(cut)) != expected)
      std::abort();
  }
  ruseng::TCensus census;
  census.Add(text.substr(0, cut));
  census.Add(text.substr(cut));
  if (census.Counts() != expected) std::abort();
  return 0;
}
