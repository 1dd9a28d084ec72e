// An input taken record by record (--per-line, -z): a record printed for each
// line or document, or the lines whose Cyrillic share passes a bound printed
// as they stand, or counted.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "record_format.h"
#include "road.h"
#include "ruseng/json_lines.h"
#include "ruseng/record_census.h"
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

// A filter made ready for a test per line: the bounds' denominators worked
// out once. Without a filter every line passes.
class TShareTest {
 public:
  explicit TShareTest(const std::optional<TShareFilter>& filter);

  bool Filters() const { return filters_; }
  bool Passes(const TCounts& counts) const {
    const bool in = (!min_ || min_->Compare(counts) >= 0) && (!max_ || max_->Compare(counts) <= 0);
    return in != invert_;
  }

 private:
  std::optional<TShareBound> min_, max_;
  bool invert_ = false;
  bool filters_ = false;
};

enum class TRecordOutput {
  Records,  // a record for each line that passes
  Lines,    // the bytes of each line that passes, its end included
  Count,    // nothing per line
  // Documents: for each line, its counts as an attribute record keyed by its
  // id, or its attribute as null when the line is no document.
  Attributes,
};

// Each line a document of JSON Lines (--jsonl), its text a string member.
struct TDocumentSettings {
  TJsonPath text;
  TJsonPath id;
  std::size_t max_line = std::size_t{16} << 20;
  std::string attributes;  // the name of the attribute records
  bool strict = false;     // stop at the first line that is no document
};

struct TLineSettings {
  TRecordEnd end = TRecordEnd::Line;
  TRecordOutput output = TRecordOutput::Records;
  bool json = false;                   // records as JSON lines, else tab-separated
  char table = 0;  // or rows of a table parted by this ('\t' or ','), ratio included
  std::optional<TShareFilter> filter;  // nothing: every line passes
  std::string name;                    // of the input, in its records
  // Lines read as documents, when given (the end is then TRecordEnd::Lf).
  std::optional<TDocumentSettings> documents;
  // Called in order, as records are written, for each line that is no
  // document: its number and why.
  std::function<void(std::uint64_t line, std::string_view message)> on_bad_line;
};

struct TLinesResult {
  TInputResult input;  // the input as a whole, as CountInput counts it
  std::uint64_t records = 0;
  std::uint64_t passed = 0;
  // The last line printed (TRecordOutput::Lines) was the input's last and
  // had no end of its own.
  bool open_end = false;
  std::uint64_t bad_lines = 0;  // lines that are no document
  bool halted = false;          // stopped at the first of them (strict)
};

// Where the output goes; false when nothing more can be written.
using TWriter = std::function<bool(std::string_view)>;

// Reads `fd` to its end record by record (or document by document), as a
// reading of the road (the CountInput of a TDecidedReading): from the same
// source, in the encoding CountInput would choose. Records come out in
// order, also when a large file is counted on threads. Constant memory for
// any size and any line length.
TLinesResult CountLines(int fd, const TCountSettings& settings, const TLineSettings& lines,
                        const TWriter& write);

}  // namespace ruseng::cli
