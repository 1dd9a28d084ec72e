// The command line of ruseng-cli as a value, and its parser.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ruseng/share_bound.h"

namespace ruseng::cli {

// Text: the report blocks; Raw: as the window shows them; Json: JSON Lines;
// Tsv, Csv: a table with a header line.
enum class TOutputFormat { Text, Raw, Json, Tsv, Csv };

// How the columns of --mixed findings count: characters or bytes of the line.
enum class TColumn { Chars, Bytes };

// When the report of the total is printed: Auto with more than one input,
// Always, Only (and no report of each input), Never.
enum class TTotalMode { Auto, Always, Only, Never };

// What is done with a binary file: the default skips one met in a walk
// and counts one named, with a note; Skip and Count do so with every one.
enum class TBinaryMode { Auto, Skip, Count };

// The number of threads when -j is not given: one per core.
unsigned DefaultJobs();

struct TOptions {
  TOutputFormat format = TOutputFormat::Text;
  bool as_is = false;  // count the bytes as they stand
  bool mixed = false;  // list the words that mix Latin and Cyrillic letters
  bool mixed_only = false;  // and nothing else
  TColumn column = TColumn::Chars;
  bool strict_encoding = false;  // a weak or mixed guess fails the input
  std::string protect_file;  // the protected words, for --mixed (empty: none)
  std::string allow_file;    // the words --mixed never reports (empty: none)
  std::string from = "auto";
  TTotalMode total = TTotalMode::Auto;
  std::vector<std::string> files;  // empty: standard input
  std::optional<std::string> files_from;  // a list of names instead ("-": standard input)
  char files_from_separator = '\0';       // NUL (--files0-from) or LF (--files-from)
  bool recursive = false;                 // walk the directories named
  bool follow_links = false;              // follow symbolic links in the walk
  bool decompress = true;                 // read compressed input decompressed
  TBinaryMode binary = TBinaryMode::Auto;
  bool ignore_files = true;               // -r leaves out what ignore files name
  bool hidden = false;                    // -r takes hidden entries too
  std::vector<std::string> globs;         // -g: what -r takes ("!GLOB": leaves out)
  std::optional<unsigned> max_depth;      // how deep -r goes (1: the entries named)
  bool merge = false;                     // the files hold records of earlier runs
  std::optional<bool> progress;           // nothing: on a terminal
  std::size_t read_size = std::size_t{1} << 20;
  unsigned jobs = DefaultJobs();  // threads for a large file; at least 1
  std::size_t piece_size = 0;     // forced size of the pieces counted apart (0: chosen)
  // A file on threads from this size on is read rather than mapped (0: the
  // road's own size).
  std::size_t read_from = 0;
  bool per_line = false;          // a record for each line
  bool null_data = false;         // records are parted by NUL, not by line breaks
  std::optional<TSharePercent> min_share, max_share;  // print the lines within these
  bool invert = false;            // print the lines outside them
  bool count = false;             // print how many lines are within them
  // Each line is a JSON object whose string member at this dotted path is
  // the text counted (--jsonl[=FIELD]); nothing: the lines are text.
  std::optional<std::string> jsonl;
  std::string id_field = "id";             // the member that names each document
  std::optional<std::string> attributes;  // print attribute records of this name
  bool jsonl_strict = false;               // stop at the first line that is no document
  std::size_t jsonl_max_record = std::size_t{16} << 20;  // longest line read, in bytes
  bool help = false;
  bool version = false;
};

// A command line that cannot be run; `message` is one line without the
// program name.
struct TUsageError {
  std::string message;
};

// Parses argv[1..argc). Long options may be abbreviated to any unique
// prefix; "--from ENC" and "--from=ENC" are both accepted, as are "-j N",
// "-jN", "--jobs N" and "--jobs=N"; "--" ends the options and "-" is
// standard input; -z and -v may be joined ("-zv", "-vj4"). --help and
// --version win over anything
// after them. Does no I/O, so it can be called on any input.
std::variant<TOptions, TUsageError> ParseArguments(int argc, const char* const* argv);

// `arg` in single quotes for a message, with control characters escaped
// (\n, \t, \xHH) so that the message stays on one line.
std::string QuotedArgument(std::string_view arg);

// The text of --help and --version (which names the census kernel in use).
std::string HelpText();
// The text of --from=help: the encodings by name, with their other names.
std::string EncodingListText();
std::string VersionText();

}  // namespace ruseng::cli
