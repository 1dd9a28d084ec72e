// Counts one input, read from a file descriptor in pieces.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "decoder.h"
#include "mixed_words.h"
#include "ruseng/census.h"

namespace ruseng::cli {

struct TCountSettings {
  bool as_is = false;                 // count the bytes as they stand
  std::optional<TEncoding> encoding;  // nothing: detect it
  bool mixed = false;
  std::size_t read_size = std::size_t{1} << 20;
};

struct TInputReport {
  TCounts counts;
  std::uint64_t replaced = 0;
  std::string encoding;  // the one used, or "as-is"
  std::uint64_t mixed_words = 0;
};

struct TInputResult {
  int error = 0;  // errno of a failed read; the report is then incomplete
  TInputReport report;
  TIllFormedLog ill_formed;  // of the decoding used
};

// Reads `fd` to its end and counts it. With settings.mixed, each mixed word
// goes to `on_word` in order (all at the end when the encoding is detected on
// a pipe, where the choice is known only then). Without an encoding the
// choice is: a byte order mark; else UTF-8 if the whole input is valid UTF-8;
// else Windows-1251. A regular file is checked for UTF-8 first and then
// read again; a pipe is counted both ways at once.
TInputResult CountInput(int fd, const TCountSettings& settings,
                        const std::function<void(const TMixedWord&)>& on_word);

}  // namespace ruseng::cli
