// The ways TextFromUnicode can convert, and the run-time choice among them.
#pragma once

#include <span>
#include <string_view>

#include "bridge_kernel_list.h"
#include "ruseng/text_bridge.h"

namespace ruseng {

// One way to convert. Every path gives exactly the Text and the replacements
// of the plain one for every input.
struct TBridgePath {
  std::string_view name;  // "scalar", "sse2" or "avx2"
  // Null on the scalar path, which converts one character at a time.
  bridge::TConvertRun ConvertRun;
};

// The paths this CPU can run, the scalar one first and the fastest last.
std::span<const TBridgePath> SupportedBridgePaths();

// The path TextFromUnicode takes, chosen on first use: the one named like
// the census kernel (ActiveKernel(), which honours RUSENG_KERNEL), otherwise
// the fastest supported one.
const TBridgePath& ActiveBridgePath();

// TextFromUnicode through `path`, one of SupportedBridgePaths().
TTextConversion TextFromUnicodeWith(const TBridgePath& path, std::u16string_view unicode);

}  // namespace ruseng
