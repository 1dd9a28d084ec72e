// The UTF-8 census against convert-then-count, on arbitrary bytes cut into
// pieces of a size taken from the first byte.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ruseng/utf8_census.h"
#include "utf8_reference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = data[0] % 19 + 1;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const ruseng::TConvertedCounts expected = ruseng::ConvertThenCount(input);

  ruseng::TUtf8Census whole;
  whole.Add(input);
  whole.Finish();
  ruseng::TUtf8Census pieces;
  for (std::size_t at = 0; at < input.size(); at += piece) pieces.Add(input.substr(at, piece));
  pieces.Finish();

  for (const ruseng::TUtf8Census* census : {&whole, &pieces}) {
    if (census->Counts() != expected.counts || census->Replaced() != expected.replaced ||
        census->IllFormed() != expected.ill_formed) {
      std::abort();
    }
  }
  return 0;
}
