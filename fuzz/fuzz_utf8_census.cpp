// The UTF-8 census on every path this CPU runs against convert-then-count,
// on arbitrary bytes, whole and cut into pieces of two sizes taken from the
// first byte: short ones, which the census decodes, and ones long enough for
// the vector paths.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ruseng/utf8_census.h"
#include "utf8_reference.h"

namespace {

bool Agrees(const ruseng::TUtf8Census& census, const ruseng::TConvertedCounts& expected) {
  return census.Counts() == expected.counts && census.Replaced() == expected.replaced &&
         census.IllFormed() == expected.ill_formed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t pieces[] = {data[0] % 19 + 1u, 32u + data[0]};
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const ruseng::TConvertedCounts expected = ruseng::ConvertThenCount(input);

  for (const ruseng::TUtf8Path& path : ruseng::SupportedUtf8Paths()) {
    ruseng::TUtf8Census whole(path);
    whole.Add(input);
    whole.Finish();
    if (!Agrees(whole, expected)) std::abort();
    for (const std::size_t piece : pieces) {
      ruseng::TUtf8Census cut(path);
      for (std::size_t at = 0; at < input.size(); at += piece) cut.Add(input.substr(at, piece));
      cut.Finish();
      if (!Agrees(cut, expected)) std::abort();
    }
  }
  return 0;
}
