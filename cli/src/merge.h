// Merging the JSON records of any number of runs into an exact total.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "ruseng/census.h"
#include "ruseng/mixed_words.h"

namespace ruseng::cli {

// A record taken from the runs: an input counted, or one that failed.
struct TMergedRecord {
  enum class TKind { File, Error } kind = TKind::File;
  std::string line = {};  // the record as it was written, without its line end
  std::string file = {};
  std::string message = {};  // of an error
  TCounts counts = {};
  std::uint64_t replaced = 0;
  std::optional<TMixedWordCounts> mixed_words = {};
};

// A record refused: why, without the place.
struct TRefused {
  std::string reason;
};

// The records of the inputs of --merge (files or standard input), line by
// line. "file" records are summed. "total" records are summed only from an
// input that holds no "file" records (the output of --total=only runs);
// elsewhere they sum the file records beside them, which count already.
// "error" records are kept; records of other types are skipped. A record of
// another version, with a missing or wrong field, or whose counts would take
// the total past 64 bits, is refused.
class TRecordMerger {
 public:
  // Takes the next line; a record to print, nothing (a total, a blank line,
  // a record of another type), or the reason it is refused.
  std::variant<std::optional<TMergedRecord>, TRefused> Add(std::string_view line);
  // Ends an input: its totals count if it held no file records.
  void EndOfInput();

  const TCounts& Counts() const { return total_.counts; }
  std::uint64_t Replaced() const { return total_.replaced; }
  std::uint64_t Files() const { return total_.files; }
  std::optional<TMixedWordCounts> MixedWords() const { return total_.mixed_words; }

 private:
  struct TSum {
    TCounts counts;
    std::uint64_t replaced = 0;
    std::uint64_t files = 0;
    std::optional<TMixedWordCounts> mixed_words;
  };
  // True when `part` can be added to `sum` with every number, and the
  // length of the counts, still in 64 bits.
  static bool Fits(const TSum& sum, const TSum& part);
  static void AddTo(TSum& sum, const TSum& part);

  TSum input_totals_;  // the total records of the input under way
  bool input_has_files_ = false;
  TSum total_;  // of every run
};

struct TOptions;
class TStdout;

// --merge: the records of earlier runs in each FILE ("-": standard input),
// printed again in the chosen format, and their exact total. A record that
// cannot be merged stops it: no total, status 2.
// Returns the exit status: 1 also when the records tell of inputs that
// failed or the output could not be written.
int RunMerge(const TOptions& options, TStdout& out);

}  // namespace ruseng::cli
