// A small regular file counted with four system calls: open, fstat, one
// read into the worker's buffer, close.
#pragma once

#include <functional>
#include <optional>

#include "road.h"

namespace ruseng::cli {

// Counts the regular file `fd`, which the program opened itself (so that
// its offset is 0), when it holds at most kReadWhole bytes: fstat, then
// one read(2) into `buffer` that finds the end too, the magic bytes of a
// compression or archive taken from what it read. Nothing when it is no
// such file (a larger one, not a regular file, one that grew past the
// bound, or an archive or compressed file when `archives`, for the caller
// to open as one), with the offset back at 0; then the caller reads it as
// before. The result is CountWholeFile's, which is CountInput's.
std::optional<TInputResult> CountSmallFile(int fd, const TCountSettings& settings,
                                           const std::function<void(const TMixedWord&)>& on_word,
                                           TReadBuffer& buffer, bool archives);

}  // namespace ruseng::cli
