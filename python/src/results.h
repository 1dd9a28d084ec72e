// The results of the module's functions, as Python values: they compare and
// hash by value, pickle, add exactly, unpack as a tuple and give _asdict().
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <string>

#include "ruseng/census.h"

namespace ruseng::python {

// ruseng.Result: the five counts, and from them the length, the share, its
// percentage and the report.
struct TResult {
  TCounts counts;
  double ratio = 0.0;
  std::string percent_text;

  TResult() = default;
  explicit TResult(const TCounts& c)
      : counts(c), ratio(CyrillicRatio(c)), percent_text(PercentTextOf(ratio)) {}
};

// ruseng.TextResult: with the characters that became "?".
struct TTextResult : TResult {
  std::uint64_t replaced = 0;

  TTextResult() = default;
  TTextResult(const TCounts& c, std::uint64_t r) : TResult(c), replaced(r) {}
};

// ruseng.FileResult: with what the command line's file record says of the
// input's encoding and compression.
struct TFileResult : TTextResult {
  std::string encoding;
  double confidence = 1.0;
  std::optional<std::string> compression;
  std::uint64_t ill_formed = 0;
};

// Adds the classes Result, TextResult and FileResult to `module`, named as
// members of the module `public_name`.
void BindResults(pybind11::module_& module, const char* public_name);

}  // namespace ruseng::python
