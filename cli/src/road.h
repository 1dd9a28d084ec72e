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
  unsigned jobs = 1;           // threads for a large regular file
  std::size_t piece_size = 0;  // forces pieces of this size (0: chosen)
};

struct TInputReport {
  TCounts counts;
  std::uint64_t replaced = 0;
  std::string encoding;  // the one used, or "as-is"
  std::uint64_t mixed_words = 0;
};

struct TInputResult {
  std::string error;  // why the input could not be read whole; the report is then worthless
  TInputReport report;
  TIllFormedLog ill_formed;  // of the decoding used
};

// Reads `fd` to its end and counts it. Without an encoding the choice is: a
// byte order mark; else UTF-8 if the whole input is valid UTF-8; else
// Windows-1251; the input is counted both ways at once and the choice made
// at the end.
//
// UTF-8, Windows-1251 and the bytes as they stand are counted without
// decoding, at the speed of the census kernels; a regular file is mapped
// into memory and, when large, counted by settings.jobs threads. Other
// encodings, and settings.mixed, go through decoding to UTF-16 and the
// Text the window makes of it. With settings.mixed, each mixed word goes to
// `on_word` in order (all at the end when the encoding is detected on a
// pipe, where the choice is known only then); a regular file is then checked
// for UTF-8 first and read again.
TInputResult CountInput(int fd, const TCountSettings& settings,
                        const std::function<void(const TMixedWord&)>& on_word);

}  // namespace ruseng::cli
