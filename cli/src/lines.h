// An input taken record by record (--per-line, -z): a record printed for each
// line or document, or the lines whose Cyrillic share passes a bound printed
// as they stand, or counted.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "road.h"
#include "ruseng/lines.h"
#include "ruseng/share_bound.h"

namespace ruseng::cli {

// The lines that pass: a share at least `min` and at most `max` (either
// may be left out), or with `invert` the others.
struct TShareFilter {
  std::optional<TSharePercent> min;
  std::optional<TSharePercent> max;
  bool invert = false;

  bool Passes(const TCounts& counts) const;
};

enum class TRecordOutput {
  Records,  // a record for each line that passes
  Lines,    // the bytes of each line that passes, its end included
  Count,    // nothing per line
};

struct TLineSettings {
  TRecordEnd end = TRecordEnd::Line;
  TRecordOutput output = TRecordOutput::Records;
  bool json = false;                   // records as JSON lines, else tab-separated
  std::optional<TShareFilter> filter;  // nothing: every line passes
  std::string name;                    // of the input, in its records
};

struct TLinesResult {
  TInputResult input;  // the input as a whole, as CountInput counts it
  std::uint64_t records = 0;
  std::uint64_t passed = 0;
  // The last line printed (TRecordOutput::Lines) was the input's last and
  // had no end of its own.
  bool open_end = false;
};

// Where the output goes; false when nothing more can be written.
using TWriter = std::function<bool(std::string_view)>;

// Reads `fd` to its end record by record, in the encoding CountInput would
// choose: when it is to be decided and `fd` is not a regular file, the input
// is kept (in a temporary file past a few MiB) until its end decides, and
// then taken; with an encoding given, a stream is taken as it comes. Records
// come out in order, also when a large file is counted on threads. Constant
// memory for any size and any line length.
TLinesResult CountLines(int fd, const TCountSettings& settings, const TLineSettings& lines,
                        const TWriter& write);

// Writes the records of one input: as a line of text, "NAME:LINE", then the
// five counts, the length and the percentage, parted by tabs; or as a JSON
// record "line" with file, line, offset and the counts.
class TRecordWriter {
 public:
  TRecordWriter(std::string_view name, bool json);
  void Append(const TRecord& record, std::string& out) const;

 private:
  std::string head_;  // what every record of the input starts with
  bool json_;
};

}  // namespace ruseng::cli
