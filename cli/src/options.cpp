/*
 * Turns a command line into a TOptions value or into the first usage error met, and builds the
 * help, encoding and version texts. ParseArguments hands the work to a parser object that reads
 * the environment settings, then walks argv from left to right, and last checks the options
 * against each other. A long option is looked up in a table, and the identifier found there
 * selects the case that stores its value. Functions here return messages and texts rather than
 * print them, so the caller chooses the stream and the exit status.
 */
#include "options.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string_view>
#include <thread>
#include <tuple>

#include "ruseng/encoding.h"
#include "ruseng/json_lines.h"
#include "ruseng/kernels.h"

namespace ruseng::cli {
namespace {

// Ties a row of kLongOptions to its case in TArgumentParser::Set. A new long option needs all
// three: an identifier, a row and a case. The order here carries no meaning, and Set's switch has
// no default, so a compiler that warns of unhandled enumerators can point out a forgotten case.
enum class TOptionId {
  AsIs,
  Binary,
  Column,
  Count,
  Dereference,
  Files0From,
  FilesFrom,
  Format,
  From,
  Glob,
  Hidden,
  InvertMatch,
  Jobs,
  Json,
  MaxDepth,
  MaxShare,
  Merge,
  MinShare,
  Mixed,
  NoDecompress,
  NoIgnore,
  NoProgress,
  MixedAllow,
  Protect,
  NullData,
  PerLine,
  Progress,
  Raw,
  Recursive,
  StrictEncoding,
  Total,
  Jsonl,
  IdField,
  Attributes,
  JsonlStrict,
  JsonlMaxRecord,
  Help,
  Version
};

// One row of the table. The name is kept without its leading dashes; messages add them back.
struct TLongOption {
  std::string_view name;
  TOptionId id;
  // The value is then required, after '=' or as the next argument. When false, a value after '='
  // is refused unless optional_argument is set.
  bool takes_argument;
  bool optional_argument = false;  // given only as --NAME=VALUE (--mixed=only)
};

// Sized from its rows: a slot without one would be an option named "".
constexpr auto kLongOptions = std::to_array<TLongOption>({
    {"as-is", TOptionId::AsIs, false},
    {"binary", TOptionId::Binary, true},
    {"column", TOptionId::Column, true},
    {"count", TOptionId::Count, false},
    {"dereference", TOptionId::Dereference, false},
    {"files0-from", TOptionId::Files0From, true},
    {"files-from", TOptionId::FilesFrom, true},
    {"format", TOptionId::Format, true},
    {"from", TOptionId::From, true},
    {"glob", TOptionId::Glob, true},
    {"hidden", TOptionId::Hidden, false},
    {"invert-match", TOptionId::InvertMatch, false},
    {"jobs", TOptionId::Jobs, true},
    {"json", TOptionId::Json, false},
    {"jsonl", TOptionId::Jsonl, false, true},
    {"id-field", TOptionId::IdField, true},
    {"attributes", TOptionId::Attributes, true},
    {"jsonl-strict", TOptionId::JsonlStrict, false},
    {"jsonl-max-record", TOptionId::JsonlMaxRecord, true},
    {"max-depth", TOptionId::MaxDepth, true},
    {"max-share", TOptionId::MaxShare, true},
    {"merge", TOptionId::Merge, false},
    {"min-share", TOptionId::MinShare, true},
    {"mixed", TOptionId::Mixed, false, true},
    {"no-decompress", TOptionId::NoDecompress, false},
    {"no-ignore", TOptionId::NoIgnore, false},
    {"no-progress", TOptionId::NoProgress, false},
    {"mixed-allow", TOptionId::MixedAllow, true},
    {"protect", TOptionId::Protect, true},
    {"null-data", TOptionId::NullData, false},
    {"per-line", TOptionId::PerLine, false},
    {"progress", TOptionId::Progress, false},
    {"raw", TOptionId::Raw, false},
    {"recursive", TOptionId::Recursive, false},
    {"strict-encoding", TOptionId::StrictEncoding, false},
    {"total", TOptionId::Total, true},
    {"help", TOptionId::Help, false},
    {"version", TOptionId::Version, false},
});

// The test settings of how input is cut and read (the man page's
// ENVIRONMENT): the size of each read, of the pieces counted apart, and
// from which a file on threads is read rather than mapped.
constexpr std::string_view kReadSizeVariable = "RUSENG_READ_SIZE";
constexpr std::string_view kPieceSizeVariable = "RUSENG_PIECE_SIZE";
constexpr std::string_view kReadFromVariable = "RUSENG_READ_FROM";

// A whole decimal number from 1 up, with nothing around it.
template <typename T>
std::optional<T> PositiveNumber(std::string_view digits) {
  // With an unsigned T, from_chars takes digits alone: no sign, no blank, no prefix.
  T value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Three refusals in one: `ec` is set for empty text, a leading non-digit or a number too large
  // for T; `end` falls short when something follows the digits, as in "12x"; and zero is not a
  // count.
  if (ec != std::errc{} || end != digits.data() + digits.size() || value == 0) return std::nullopt;
  return value;
}

// The option that `name` names exactly or as a unique prefix; `arg`, the
// whole argument, for the message when there is none or several.
std::variant<const TLongOption*, TUsageError> FindLongOption(std::string_view name,
                                                             std::string_view arg) {
  // Points into kLongOptions, which lasts as long as the program, so the row can be handed out by
  // pointer.
  const TLongOption* found = nullptr;
  for (const TLongOption& option : kLongOptions) {
    // An exact name wins over longer ones that begin with it: "json" is found although "jsonl"
    // also matches. For this to hold, such a row must stand above the longer names in the table,
    // because a second prefix match returns an error before later rows are seen.
    if (option.name == name) return &option;
    // The empty name, from an argument like "--=x", is a prefix of every row; left out here, it
    // ends as unrecognized rather than ambiguous.
    if (!name.empty() && option.name.starts_with(name)) {
      // "--co" fits both "column" and "count" and is refused here, while "--col" fits one row and
      // is accepted.
      if (found != nullptr) return TUsageError{"option " + QuotedArgument(arg) + " is ambiguous"};
      found = &option;
    }
  }
  if (found == nullptr) return TUsageError{"unrecognized option " + QuotedArgument(arg)};
  return found;
}

// `option` comes without its dashes, as in the table, and the message adds them. WordOf below
// takes its option with the dashes.
std::variant<TSharePercent, TUsageError> ShareOf(std::string_view option,
                                                std::string_view value) {
  if (const auto percent = ParseSharePercent(value)) return *percent;
  return TUsageError{"invalid percentage " + QuotedArgument(value) + " for '--" +
                     std::string(option) + "' (0 to 100, like 80 or 12.5)"};
}

// The options that take each input record by record, checked together.
std::optional<TUsageError> CheckRecordOptions(const TOptions& options) {
  // --invert-match and --count both act on the outcome of a share bound, so they mean nothing
  // without one.
  const bool filter = options.min_share || options.max_share;
  const auto together = [](std::string_view a, std::string_view b) {
    return TUsageError{"options '" + std::string(a) + "' and '" + std::string(b) +
                       "' cannot be used together"};
  };
  if (!filter && options.invert) {
    return TUsageError{"option '--invert-match' needs '--min-share' or '--max-share'"};
  }
  if (!filter && options.count) {
    return TUsageError{"option '--count' needs '--min-share' or '--max-share'"};
  }
  if (options.count && options.per_line) return together("--count", "--per-line");
  // None of the options that go record by record was given, so the conflicts below do not apply.
  // This comes after the two tests above, which must also refuse --invert-match and --count when
  // they stand alone.
  if (!filter && !options.per_line && !options.null_data && !options.jsonl) return std::nullopt;
  // Picks the one option that the message will name: a share bound first, then --null-data or
  // --jsonl if --per-line is absent. The last branch is reached only with --per-line set, because
  // the return above dealt with the case of no such option. So -z --per-line --raw is reported as
  // '--per-line' and '--raw'.
  const std::string_view by_record = options.min_share                       ? "--min-share"
                                     : options.max_share                       ? "--max-share"
                                     : options.null_data && !options.per_line ? "--null-data"
                                     : options.jsonl && !options.per_line     ? "--jsonl"
                                                                              : "--per-line";
  if (options.mixed) return together(by_record, "--mixed");
  if (options.merge) return together(by_record, "--merge");
  if (options.format == TOutputFormat::Raw) return together(by_record, "--raw");
  return std::nullopt;
}

// A size in bytes: digits, then K, M or G for KiB, MiB or GiB.
std::optional<std::size_t> SizeOf(std::string_view value) {
  // The suffix is kept as a power of two: "16M" gives the number 16 and shift 20, so the result is
  // 16 << 20 = 16777216.
  std::size_t shift = 0;
  if (!value.empty()) {
    switch (value.back()) {
      case 'K': shift = 10; break;
      case 'M': shift = 20; break;
      case 'G': shift = 30; break;
      // Other endings stay in the text, so a lower-case "16m" is refused by PositiveNumber, as is
      // a lone "K", which leaves no digits.
      default: break;
    }
  }
  if (shift > 0) value.remove_suffix(1);
  const auto number = PositiveNumber<std::size_t>(value);
  // Compared before shifting, since a left shift would silently drop the high bits. With a 64-bit
  // size_t the largest number accepted before G is 17179869183, which is the maximum shifted right
  // by 30.
  if (!number || *number > (std::numeric_limits<std::size_t>::max() >> shift)) return std::nullopt;
  return *number << shift;
}

// The option that asks for `format`, for messages.
std::string_view FormatName(TOutputFormat format) {
  // The results are string literals, so the views stay valid. --format=json and --format=raw come
  // out under their short names, because the format alone does not tell which spelling was typed.
  switch (format) {
    case TOutputFormat::Text:
      return "--format=text";
    case TOutputFormat::Raw:
      return "--raw";
    case TOutputFormat::Json:
      return "--json";
    case TOutputFormat::Tsv:
      return "--format=tsv";
    case TOutputFormat::Csv:
      return "--format=csv";
  }
  // Reached only by a value that none of the cases names.
  return "";
}

// The options of --jsonl, checked together.
std::optional<TUsageError> CheckJsonlOptions(const TOptions& options, bool id_given,
                                             bool max_given) {
  // `id_given` and `max_given` come from the parser, which sets them when the option is met, so
  // that even a value equal to the default is noticed when --jsonl is missing.
  const auto together = [](std::string_view a, std::string_view b) {
    return TUsageError{"options '" + std::string(a) + "' and '" + std::string(b) +
                       "' cannot be used together"};
  };
  // Without --jsonl the options that depend on it are errors rather than ignored, and nothing else
  // here applies.
  if (!options.jsonl) {
    if (id_given) return TUsageError{"option '--id-field' needs '--jsonl'"};
    if (options.attributes) return TUsageError{"option '--attributes' needs '--jsonl'"};
    if (options.jsonl_strict) return TUsageError{"option '--jsonl-strict' needs '--jsonl'"};
    if (max_given) return TUsageError{"option '--jsonl-max-record' needs '--jsonl'"};
    return std::nullopt;
  }
  if (options.null_data) return together("--jsonl", "--null-data");
  if (options.as_is) return together("--jsonl", "--as-is");
  // Looked up so that the comparison uses the name of the encoding found, not the spelling typed.
  // The result may be empty for an unknown name, hence the test before it is read. "auto" passes
  // without a lookup, but "auto:LIST" is compared as a whole and does not equal "auto".
  const auto encoding = EncodingNamed(options.from);
  if (options.from != "auto" && !(encoding && encoding->name == "utf-8")) {
    return TUsageError{"option '--jsonl' reads UTF-8 (as JSON is), not " +
                       QuotedArgument(options.from)};
  }
  if (options.attributes) {
    // Attribute records have a form of their own: no other output format.
    if (options.format != TOutputFormat::Text) {
      return together("--attributes", FormatName(options.format));
    }
    if (options.per_line) return together("--attributes", "--per-line");
    if (options.min_share || options.max_share || options.count) {
      // Names one of the options given, --count before the bounds. CheckRecordOptions has run by
      // now, so --count never comes here without a bound beside it.
      return together("--attributes", options.count ? "--count" : options.min_share ? "--min-share" : "--max-share");
    }
  }
  return std::nullopt;
}

// Shared by -j and --jobs so that both refuse the same values: 0, signs, trailing text, and
// numbers past the range of unsigned. No other upper limit is set here.
std::variant<unsigned, TUsageError> JobsOf(std::string_view value) {
  if (const auto jobs = PositiveNumber<unsigned>(value)) return *jobs;
  return TUsageError{"invalid number of jobs " + QuotedArgument(value)};
}

// The word of `option` that `value` names, exactly or as a unique prefix;
// an error lists the words.
template <typename T>
std::variant<T, TUsageError> WordOf(std::string_view option, std::string_view value,
                                    std::initializer_list<std::pair<std::string_view, T>> words) {
  // Built before the search, as the error message needs the full list.
  std::string listed;
  std::size_t k = 0;
  for (const auto& word : words) {
    // The joint depends on the place: nothing before the first word, " or " before the last, a
    // comma elsewhere. The four words of --total give "auto, always, only or never", and a list of
    // one word is just that word.
    listed += k == 0 ? "" : k + 1 == words.size() ? " or " : ", ";
    listed += word.first;
    ++k;
  }
  // Points into the caller's list, which lives only for the call; that is why the value is
  // returned by copy and not by pointer.
  const std::pair<std::string_view, T>* found = nullptr;
  bool ambiguous = false;
  for (const auto& word : words) {
    // Returns at once, even after an ambiguous prefix, so unlike in FindLongOption the order of
    // the words does not matter.
    if (word.first == value) return word.second;
    if (!value.empty() && word.first.starts_with(value)) {
      // `found` is never reset, so a third match keeps this true. For --total, "a" fits "auto" and
      // "always" and is ambiguous, while "al" fits one.
      ambiguous = found != nullptr;
      found = &word;
    }
  }
  // An ambiguous word also has `found` set, so both conditions are needed; the flag then picks the
  // wording.
  if (found == nullptr || ambiguous) {
    return TUsageError{std::string(ambiguous ? "ambiguous" : "invalid") + " argument " +
                       QuotedArgument(value) + " for '" + std::string(option) + "' (" + listed +
                       ")"};
  }
  return found->second;
}

// The type is spelled out for WordOf because the nested braces give the compiler nothing to deduce
// it from.
std::variant<TTotalMode, TUsageError> TotalModeOf(std::string_view value) {
  return WordOf<TTotalMode>("--total", value,
                            {{"auto", TTotalMode::Auto},
                             {"always", TTotalMode::Always},
                             {"only", TTotalMode::Only},
                             {"never", TTotalMode::Never}});
}


}  // namespace

// Makes an argument fit for a one-line message: line breaks, tabs and other control characters are
// written as escapes, so a byte 0x1B shows as \x1b and does not reach the terminal. Backslashes
// and quotes are copied as they are, so the result is meant for reading and cannot be turned back
// reliably.
std::string QuotedArgument(std::string_view arg) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(1, '\'');
  for (const char ch : arg) {
    // Plain char may be signed; without the cast a byte such as 0xD0 would be negative, pass the
    // test below 0x20 and be escaped. As it is, bytes from 0x80 up go through unchanged, and UTF-8
    // names stay legible.
    const auto byte = static_cast<unsigned char>(ch);
    if (byte == '\n') {
      out += "\\n";
    } else if (byte == '\t') {
      out += "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      out += "\\x";
      // High half first, then low: 0x7F gives '7' and 'f'.
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += ch;
    }
  }
  out += '\'';
  return out;
}

// hardware_concurrency() may return 0 when the number is not known; at least one job is needed.
unsigned DefaultJobs() { return std::max(1u, std::thread::hardware_concurrency()); }

namespace {

// The parse of one command line, argument by argument: each step reads
// what it takes from argv and sets the options it names.
class TArgumentParser {
 public:
  // Keeps argv by pointer, so it must outlive the parser. One object serves one parse, since the
  // position and the options build up in its fields.
  TArgumentParser(int argc, const char* const* argv) : argc_(argc), argv_(argv) {}

  std::variant<TOptions, TUsageError> Parse() {
    // Settings come before arguments, so an invalid one is reported whatever the command line
    // says, --help included.
    if (auto error = TestSettings()) return *error;
    bool options_ended = false;
    // `next_` is a field because an option that takes the next argument moves it on. For "-j 4
    // a.txt" it goes from 1 to 2 inside ShortValue, and the step here then leads to "a.txt".
    for (; next_ < argc_ && !finished_; ++next_) {
      const std::string_view arg = Argument(next_);
      std::optional<TUsageError> error;
      // Operands may stand between options. A lone "-" is one, for standard input, and so is an
      // empty argument; after "--" even a name like "-x" is.
      if (options_ended || arg == "-" || !arg.starts_with('-')) {
        options_.files.emplace_back(arg);
      } else if (arg == "--") {
        options_ended = true;
      } else if (!arg.starts_with("--")) {
        error = ShortOptions(arg);
      } else {
        error = LongOption(arg);
      }
      // The first error ends the parse, so one message is given for a command line however many
      // mistakes it holds.
      if (error) return *error;
    }
    // --help and --version win over anything after them.
    if (finished_) return options_;
    if (auto error = CheckTogether()) return *error;
    return options_;
  }

 private:
  // A null entry reads as empty text, because a string_view cannot be made from a null pointer.
  std::string_view Argument(int k) const { return argv_[k] != nullptr ? argv_[k] : ""; }

  // RUSENG_READ_SIZE, RUSENG_PIECE_SIZE and RUSENG_READ_FROM, settings for
  // the tests; an empty one is ignored.
  std::optional<TUsageError> TestSettings() {
    // Pairs each variable with the address of the field it sets, so that one loop body serves all
    // three. The fields keep their defaults when the variable is unset or empty.
    for (const auto& [name, size] : {std::pair{kReadSizeVariable, &options_.read_size},
                                     std::pair{kPieceSizeVariable, &options_.piece_size},
                                     std::pair{kReadFromVariable, &options_.read_from}}) {
      // getenv needs a text ended by NUL, which a string_view does not promise, hence the copy.
      const char* value = std::getenv(std::string(name).c_str());
      if (value == nullptr || *value == '\0') continue;
      const auto parsed = PositiveNumber<std::size_t>(value);
      if (!parsed) return TUsageError{"invalid " + std::string(name) + " " + QuotedArgument(value)};
      *size = *parsed;
    }
    return std::nullopt;
  }

  // The value of a short option: the rest of its argument (-jN), else the
  // next argument (-j N); nothing when there is none.
  std::optional<std::string_view> ShortValue(std::string_view rest) {
    // Takes what follows the letter as the value even if it looks like more letters: in "-jr" the
    // value is "r", which JobsOf then refuses.
    if (!rest.empty()) return rest;
    if (next_ + 1 >= argc_ || argv_[next_ + 1] == nullptr) return std::nullopt;
    // Moves past the value so that Parse does not read it again as an operand. The next argument
    // is taken even if it starts with '-': in "-j -r" the value is "-r".
    return Argument(++next_);
  }

  // Short options, alone or together (-rL), the last one -j N or -jN.
  std::optional<TUsageError> ShortOptions(std::string_view arg) {
    // Set once a letter has used the rest of the argument as its value; the loop must then stop,
    // or those characters would be read as options. In "-rj4", 'r' is set, 'j' takes "4", and
    // nothing is left.
    bool taken = false;
    for (std::size_t k = 1; k < arg.size() && !taken; ++k) {
      switch (arg[k]) {
        case 'r':
          options_.recursive = true;
          break;
        case 'L':
          options_.follow_links = true;
          break;
        case 'z':
          options_.null_data = true;
          break;
        case 'v':
          options_.invert = true;
          break;
        case 'g': {
          const auto value = ShortValue(arg.substr(k + 1));
          if (!value) return TUsageError{"option requires an argument -- 'g'"};
          options_.globs.emplace_back(*value);
          taken = true;
          break;
        }
        case 'j': {
          const auto value = ShortValue(arg.substr(k + 1));
          if (!value) return TUsageError{"option requires an argument -- 'j'"};
          const auto jobs = JobsOf(*value);
          if (const auto* error = std::get_if<TUsageError>(&jobs)) return *error;
          options_.jobs = std::get<unsigned>(jobs);
          taken = true;
          break;
        }
        default:
          return TUsageError{"invalid option -- " + QuotedArgument(arg.substr(k, 1))};
      }
    }
    return std::nullopt;
  }

  // --NAME, --NAME=VALUE or --NAME VALUE, NAME any unique prefix.
  std::optional<TUsageError> LongOption(std::string_view arg) {
    const std::string_view body = arg.substr(2);
    // Only the first '=' parts name and value, so "--glob=a=b" has the value "a=b". Without one,
    // `equals` is npos and the name is the whole body.
    const std::size_t equals = body.find('=');
    const std::string_view name = body.substr(0, equals);
    const auto lookup = FindLongOption(name, arg);
    if (const auto* error = std::get_if<TUsageError>(&lookup)) return *error;
    const TLongOption& option = *std::get<const TLongOption*>(lookup);

    std::string value;
    const bool valued = equals != std::string_view::npos;
    if (option.takes_argument) {
      if (valued) {
        value = body.substr(equals + 1);
      } else if (next_ + 1 < argc_ && argv_[next_ + 1] != nullptr) {
        // As with short options, the next argument is the value whatever it starts with, and
        // moving `next_` keeps it from being read twice.
        value = Argument(++next_);
      } else {
        return TUsageError{"option '--" + std::string(option.name) + "' requires an argument"};
      }
    } else if (option.optional_argument && valued) {
      // An optional value is read only after '='. In "--mixed only" the word "only" is therefore a
      // file operand.
      value = body.substr(equals + 1);
    } else if (valued) {
      return TUsageError{"option '--" + std::string(option.name) + "' doesn't allow an argument"};
    }
    // `valued` goes along because an empty string cannot tell "--mixed" from "--mixed=".
    return Set(option, std::move(value), valued);
  }

  // Sets what `option` names; `valued`: VALUE was given after '='.
  std::optional<TUsageError> Set(const TLongOption& option, std::string value, bool valued) {
    // Cases that assign a value let a later use of the option replace an earlier one; globs are
    // collected in order instead. Conflicts between different options are left to CheckTogether,
    // except for formats and the two file lists, which are checked as they are met.
    switch (option.id) {
      case TOptionId::AsIs:
        options_.as_is = true;
        break;
      case TOptionId::Binary:
        // Compared in full: unlike the values that go through WordOf, prefixes such as "s" are not
        // taken here.
        if (value == "skip") {
          options_.binary = TBinaryMode::Skip;
        } else if (value == "count") {
          options_.binary = TBinaryMode::Count;
        } else {
          return TUsageError{"invalid argument " + QuotedArgument(value) +
                             " for '--binary' (skip or count)"};
        }
        break;
      case TOptionId::Count:
        options_.count = true;
        break;
      case TOptionId::Glob:
        options_.globs.push_back(value);
        break;
      case TOptionId::Hidden:
        options_.hidden = true;
        break;
      case TOptionId::NoIgnore:
        options_.ignore_files = false;
        break;
      case TOptionId::MaxDepth: {
        // Parsed here and not with PositiveNumber, because that refuses 0 and this option accepts
        // it.
        unsigned depth = 0;
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), depth);
        if (value.empty() || ec != std::errc{} || end != value.data() + value.size()) {
          return TUsageError{"invalid depth " + QuotedArgument(value) + " for '--max-depth'"};
        }
        options_.max_depth = depth;
        break;
      }
      case TOptionId::InvertMatch:
        options_.invert = true;
        break;
      case TOptionId::MaxShare:
      case TOptionId::MinShare: {
        // One case serves both bounds; the identifier picks the field below, and the name from the
        // table goes into the message.
        const auto share = ShareOf(option.name, value);
        if (const auto* error = std::get_if<TUsageError>(&share)) return *error;
        (option.id == TOptionId::MinShare ? options_.min_share : options_.max_share) =
            std::get<TSharePercent>(share);
        break;
      }
      case TOptionId::NullData:
        options_.null_data = true;
        break;
      case TOptionId::PerLine:
        options_.per_line = true;
        break;
      case TOptionId::Dereference:
        options_.follow_links = true;
        break;
      case TOptionId::Files0From:
      case TOptionId::FilesFrom: {
        // The separator is stored beside the name and also records which of the two options was
        // used; CheckTogether reads it for its message.
        const char separator = option.id == TOptionId::Files0From ? '\0' : '\n';
        // Repeating the same option is allowed and the last name counts; only a change of
        // separator is refused.
        if (options_.files_from && options_.files_from_separator != separator) {
          return TUsageError{"options '--files0-from' and '--files-from' cannot be used together"};
        }
        options_.files_from = value;
        options_.files_from_separator = separator;
        break;
      }
      case TOptionId::Progress:
      case TOptionId::NoProgress:
        options_.progress = option.id == TOptionId::Progress;
        break;
      case TOptionId::Merge:
        options_.merge = true;
        break;
      case TOptionId::NoDecompress:
        options_.decompress = false;
        break;
      case TOptionId::Recursive:
        options_.recursive = true;
        break;
      case TOptionId::From:
        if (value.empty()) return TUsageError{"empty encoding name"};
        options_.from = value;
        // Lets CheckTogether refuse --as-is with --from even when the value is "auto". The name
        // itself is stored without a check that it is known.
        from_given_ = true;
        break;
      case TOptionId::Jobs: {
        const auto jobs = JobsOf(value);
        if (const auto* error = std::get_if<TUsageError>(&jobs)) return *error;
        options_.jobs = std::get<unsigned>(jobs);
        break;
      }
      case TOptionId::Json:
      case TOptionId::Raw:
      case TOptionId::Format:
        return SetFormat(option.id, value);
      case TOptionId::Mixed:
        options_.mixed = true;
        if (valued) {
          // The list holds one word, so the result is true or an error, and only the error is
          // looked at. "--mixed=" is an error too, as an empty value matches nothing.
          const auto only = WordOf<bool>("--mixed", value, {{"only", true}});
          if (const auto* error = std::get_if<TUsageError>(&only)) return *error;
          options_.mixed_only = true;
        }
        break;
      case TOptionId::Column: {
        const auto column = WordOf<TColumn>("--column", value,
                                            {{"chars", TColumn::Chars}, {"bytes", TColumn::Bytes}});
        if (const auto* error = std::get_if<TUsageError>(&column)) return *error;
        options_.column = std::get<TColumn>(column);
        break;
      }
      case TOptionId::StrictEncoding:
        options_.strict_encoding = true;
        break;
      case TOptionId::MixedAllow:
      case TOptionId::Protect:
        if (value.empty()) {
          return TUsageError{"empty file name for '--" + std::string(option.name) + "'"};
        }
        (option.id == TOptionId::Protect ? options_.protect_file : options_.allow_file) = value;
        // Makes --protect and --mixed-allow imply --mixed, so the checks that refuse --mixed
        // beside --merge, --per-line or a table format apply to them as well.
        options_.mixed = true;
        break;
      case TOptionId::Total: {
        const auto mode = TotalModeOf(value);
        if (const auto* error = std::get_if<TUsageError>(&mode)) return *error;
        options_.total = std::get<TTotalMode>(mode);
        break;
      }
      case TOptionId::Jsonl:
        // Bare --jsonl means the member "text". The default is filled in before the check, so both
        // forms take the same path.
        if (!valued) value = "text";
        // The parsed path is dropped: this only finds a malformed field early, as a usage error,
        // and the text is what gets stored.
        if (!TJsonPath::Parse(value)) {
          return TUsageError{"invalid field " + QuotedArgument(value) + " for '--jsonl'"};
        }
        options_.jsonl = value;
        break;
      case TOptionId::IdField:
        if (!TJsonPath::Parse(value)) {
          return TUsageError{"invalid field " + QuotedArgument(value) + " for '--id-field'"};
        }
        options_.id_field = value;
        // Noted for CheckJsonlOptions, which refuses --id-field without --jsonl.
        id_given_ = true;
        break;
      case TOptionId::Attributes:
        if (value.empty()) return TUsageError{"empty name for '--attributes'"};
        options_.attributes = value;
        break;
      case TOptionId::JsonlStrict:
        options_.jsonl_strict = true;
        break;
      case TOptionId::JsonlMaxRecord: {
        const auto size = SizeOf(value);
        if (!size) {
          return TUsageError{"invalid size " + QuotedArgument(value) +
                             " for '--jsonl-max-record' (bytes, or with K, M or G)"};
        }
        options_.jsonl_max_record = *size;
        max_given_ = true;
        break;
      }
      case TOptionId::Help:
        options_.help = true;
        // Stops the loop in Parse and skips the checks on combinations. Errors before this point
        // still count: "--bogus --help" is an error, "--help --bogus" is not.
        finished_ = true;
        break;
      case TOptionId::Version:
        options_.version = true;
        finished_ = true;
        break;
    }
    return std::nullopt;
  }

  // --json, --raw or --format=F; two that differ cannot go together.
  std::optional<TUsageError> SetFormat(TOptionId id, std::string_view value) {
    // For --format this is a placeholder that the named word replaces below; `value` is not used
    // for --json and --raw.
    auto format = id == TOptionId::Json  ? TOutputFormat::Json
                  : id == TOptionId::Raw ? TOutputFormat::Raw
                                         : TOutputFormat::Text;
    if (id == TOptionId::Format) {
      const auto named = WordOf<TOutputFormat>("--format", value,
                                               {{"text", TOutputFormat::Text},
                                                {"json", TOutputFormat::Json},
                                                {"raw", TOutputFormat::Raw},
                                                {"tsv", TOutputFormat::Tsv},
                                                {"csv", TOutputFormat::Csv}});
      if (const auto* error = std::get_if<TUsageError>(&named)) return *error;
      format = std::get<TOutputFormat>(named);
    }
    // The flag tells a format that was asked for from the default. So --json alone is fine, --json
    // with --format=json too, but --format=text with --json is refused. It must be tested before
    // the new format is stored, since the message names the old one.
    if (format_given_ && options_.format != format) {
      return TUsageError{"options '" + std::string(FormatName(options_.format)) + "' and '" +
                         std::string(FormatName(format)) + "' cannot be used together"};
    }
    options_.format = format;
    format_given_ = true;
    return std::nullopt;
  }

  // The options that cannot go together, once all are read.
  std::optional<TUsageError> CheckTogether() const {
    // Runs after the whole command line is read, so the order of the options does not change the
    // outcome. Where several conflicts exist, the first test that fails gives the message.
    if (options_.as_is && from_given_) {
      return TUsageError{"options '--as-is' and '--from' cannot be used together"};
    }
    if (options_.merge && (options_.files_from || options_.recursive || options_.mixed)) {
      return TUsageError{
          "option '--merge' cannot be used with '--files0-from', '--files-from', '-r' or "
          "'--mixed'"};
    }
    // Names come from the list or from the command line, not both. The message shows the first
    // operand and rebuilds the spelling used, adding "0" when the separator is NUL.
    if (options_.files_from && !options_.files.empty()) {
      return TUsageError{"extra operand " + QuotedArgument(options_.files.front()) +
                         ": file operands cannot be combined with --files" +
                         (options_.files_from_separator == '\0' ? "0" : "") + "-from"};
    }
    // A table has one row shape, and the listed words do not share it; text, JSON and raw are not
    // refused here.
    if (options_.mixed &&
        (options_.format == TOutputFormat::Tsv || options_.format == TOutputFormat::Csv)) {
      return TUsageError{"options '--mixed' and '" + std::string(FormatName(options_.format)) +
                         "' cannot be used together"};
    }
    // Comes before the --jsonl checks, which count on --count having a share bound.
    if (auto error = CheckRecordOptions(options_)) return *error;
    return CheckJsonlOptions(options_, id_given_, max_given_);
  }

  int argc_;
  // Borrowed from the caller, never changed or freed.
  const char* const* argv_;
  int next_ = 1;  // the argument under way
  TOptions options_;
  // Whether the option was met at all. The fields of TOptions cannot tell this once a value equals
  // its default, and the checks on combinations need it.
  bool from_given_ = false, id_given_ = false, max_given_ = false, format_given_ = false;
  bool finished_ = false;  // --help or --version
};

}  // namespace

// Each call uses a parser of its own, so no state is carried over. Reading starts at index 1, past
// the program name; with no arguments the defaults come back after the same checks.
std::variant<TOptions, TUsageError> ParseArguments(int argc, const char* const* argv) {
  return TArgumentParser(argc, argv).Parse();
}

// Written by hand as one literal, not derived from kLongOptions, so a change to an option, a
// default or an exit status must be made here as well.
std::string HelpText() {
  return "Usage: ruseng-cli [OPTION]... [FILE]...\n"
         "Count the Latin and Cyrillic letters, signs, digits and spaces of each FILE\n"
         "and print the RUS/ENG report: the five counts, the length and the share of\n"
         "Cyrillic letters among all letters. With several FILEs, also print the\n"
         "report of their totals.\n"
         "\n"
         "With no FILE, or when FILE is -, read standard input.\n"
         "\n"
         "The text is counted as the window counts it when pasted into its memo:\n"
         "line breaks become CR LF, characters are composed (NFC), and each character\n"
         "with no Windows-1251 form counts as a '?'.\n"
         "\n"
         "      --from=ENC   the encoding of the input; --from=help lists the names\n"
         "                     auto       the default: a byte order mark, else\n"
         "                                UTF-16 by its zero bytes, else UTF-8 if\n"
         "                                valid, else the 8-bit encoding it reads\n"
         "                                best in (Windows-1251 unless another is\n"
         "                                plainly better)\n"
         "                     auto:LIST  the same among LIST only, like\n"
         "                                auto:utf-8,windows-1251,koi8-r\n"
         "                     auto-regions, auto-regions:LIST\n"
         "                                each region in its own encoding: UTF-8\n"
         "                                up to the line where it turns invalid,\n"
         "                                then the 8-bit encoding each stretch\n"
         "                                plainly reads in\n"
         "                     utf-8, windows-1251 (1251), koi8-r (koi8), cp866\n"
         "                     (866), iso-8859-5, mac-cyrillic (mac), or any name\n"
         "                     iconv knows (utf-16le, ...)\n"
         "      --as-is      count the bytes as they stand, as Windows-1251, without\n"
         "                     decoding or changing line breaks\n"
         "      --raw        print the report in Windows-1251 with CR LF breaks and no\n"
         "                     final break, exactly as the window shows it\n"
         "      --json       print one JSON record per line: \"file\" for each input,\n"
         "                     \"error\" for one that could not be read, \"total\"\n"
         "      --format=F   text (the default), json (--json), raw (--raw), or a\n"
         "                     table: tsv or csv, a header line, then a row for each\n"
         "                     input and the total; by line, a row for each line;\n"
         "                     with --jsonl, a row for each document and the total\n"
         "      --no-decompress  count compressed input as the bytes it holds; by\n"
         "                     default gzip, zstd, xz and bzip2 input, known by its\n"
         "                     first bytes, is decompressed as it is read\n"
         "      --mixed      also list each word that mixes Latin and Cyrillic letters\n"
         "                     as FILE:LINE:COLUMN: WORD (KIND, SUGGESTION); the exit\n"
         "                     status is then 0 if one was found, 1 if none, 2 on an\n"
         "                     error\n"
         "      --mixed=only  list those words and print nothing else\n"
         "      --column=C   COLUMN in chars (the default) or in bytes of the line\n"
         "      --protect=FILE  also list each word wholly in Latin or wholly in\n"
         "                     Cyrillic letters that looks like a word of FILE (one a\n"
         "                     line) of the other script; implies --mixed\n"
         "      --mixed-allow=FILE  never list the words of FILE (one a line);\n"
         "                     implies --mixed\n"
         "      --total=WHEN when to print the total: auto (with more than one\n"
         "                     input), always, only (the total alone), never (with\n"
         "                     --mixed or line by line, the records alone)\n"
         "      --strict-encoding  fail an input whose encoding is a weak guess or\n"
         "                     changes part way, rather than count it\n"
         "      --files0-from=F  read the names of the inputs from F, each ended by\n"
         "                     a NUL; with F -, from standard input\n"
         "      --files-from=F  read the names of the inputs from F, one per line\n"
         "  -r, --recursive  count the files under each directory named, depth first,\n"
         "                     the names sorted within each directory; entries that\n"
         "                     are not regular files are skipped with a note; what\n"
         "                     .gitignore, .ignore and Git's excludes name, hidden\n"
         "                     entries and binary files are left out (to count\n"
         "                     everything: --no-ignore --hidden --binary=count)\n"
         "  -L, --dereference  follow the symbolic links met under the directories\n"
         "      --no-ignore  with -r, take what .gitignore (in a Git work tree),\n"
         "                     .ignore and Git's excludes leave out\n"
         "      --hidden     with -r, take hidden entries (names starting with '.')\n"
         "  -g, --glob=GLOB  with -r, take only the files that match GLOB, or leave out\n"
         "                     what matches !GLOB, as in .gitignore; may be repeated,\n"
         "                     the last match decides, and it wins over ignore files\n"
         "      --max-depth=N  with -r, go at most N levels down (1: only the entries\n"
         "                     of the directories named)\n"
         "      --binary=WHAT  skip or count binary files (a NUL byte in the first\n"
         "                     64 KiB, outside UTF-16 and UTF-32); by default those\n"
         "                     met under a directory are skipped with a note, and\n"
         "                     those named are counted with a note\n"
         "      --progress   show a progress line on standard error (the default when\n"
         "                     it is a terminal), after a second of work\n"
         "      --no-progress  show no progress line\n"
         "      --merge      read FILEs of records made by --json in any number of\n"
         "                     runs and print them and their exact total\n"
         "  -j, --jobs=N     count N inputs at once, and a large file (16 MiB or more)\n"
         "                     on N threads; the default is one per core; -j 1 uses\n"
         "                     no extra thread\n"
         "\n"
         "Line by line:\n"
         "      --per-line   also print a record for each line: FILE:LINE, then eng,\n"
         "                     rus, znak, mathz, probel, length and the percentage,\n"
         "                     parted by tabs (with --json, a \"line\" record)\n"
         "  -z, --null-data  records are documents parted by NUL, not lines\n"
         "      --min-share=P  print the lines whose share of Cyrillic letters is at\n"
         "      --max-share=P    least (at most) P percent (80, 12.5), unchanged;\n"
         "                     a line with no letters has share 0\n"
         "  -v, --invert-match  print the lines that do not pass instead\n"
         "      --count      print how many lines pass, per input\n"
         "A line ends at LF, CR LF or a lone CR, which are not counted in it. Its\n"
         "bytes are counted as the whole input is: decoded in the encoding chosen\n"
         "for the whole input, composed, a '?' for each character with no\n"
         "Windows-1251 form (as they stand with --as-is). With --json the records\n"
         "of the lines that pass are printed in place of the lines. Multi-byte\n"
         "encodings other than UTF-8 (UTF-16, ...) cannot be taken line by line.\n"
         "Without --from, a pipe is kept (in a temporary file once large) until\n"
         "its end decides the encoding.\n"
         "\n"
         "Documents in JSON Lines:\n"
         "      --jsonl[=FIELD]  each line is a JSON object: count the string member\n"
         "                     FIELD (default text; meta.body for a member of an\n"
         "                     object) of each, decoded, as UTF-8 text; a record for\n"
         "                     each document with --json or --per-line, and the\n"
         "                     lines that pass, as they stand, with a share bound\n"
         "      --id-field=NAME  the member that names each document (default id),\n"
         "                     given in its records as written\n"
         "      --attributes=NAME  print for each line an attribute record:\n"
         "                     {\"id\":ID,\"attributes\":{\"NAME\":{...counts...}}}\n"
         "      --jsonl-strict  stop at the first line that is no document\n"
         "      --jsonl-max-record=SIZE  refuse a line longer than SIZE bytes (K, M,\n"
         "                     G: KiB, MiB, GiB; default 16M)\n"
         "A line that is not an object, lacks the string FIELD or is too long is an\n"
         "error of its own (FILE:LINE: why, an \"error\" record with --json, status\n"
         "1); the others are counted. A line ends at an LF; blank lines are skipped.\n"
         "      --help       display this help and exit\n"
         "      --version    output version information and exit\n"
         "\n"
         "Exit status: 0 if all went well, 1 if an input could not be read (the\n"
         "others are reported) or the output could not be written, 2 for a wrong\n"
         "command line or a word list that cannot be read. With --mixed: 0 if a\n"
         "word was found, 1 if none was, 2 on an error. With --merge: 1 if the\n"
         "records tell of inputs that failed, 2 if a record cannot be merged\n"
         "(another version, a missing or wrong field: no total is printed). With\n"
         "--min-share or --max-share, as grep: 0 if a line passed, 1 if none did, 2\n"
         "if an error occurred.\n"
         "\n"
         "Examples:\n"
         "  ruseng-cli letter.txt                the report of one file\n"
         "  ruseng-cli --from=koi8 old.txt       a file in KOI8-R\n"
         "  ruseng-cli -r --total=only docs/     the total of a tree\n"
         "  ruseng-cli --json *.txt > run.json   records that --merge adds up later\n"
         "  ruseng-cli --min-share=80 a.txt      the lines that are mostly Russian\n"
         "  ruseng-cli --mixed=only *.txt        the words that mix the alphabets\n"
         "  ruseng-cli --format=tsv *.txt | sort -t$'\\t' -k9 -g   files by share\n";
}

// The names for auto are fixed text, while the rest comes from KnownEncodingNames(), so an
// encoding added there shows up here without a change.
std::string EncodingListText() {
  std::string out =
      "Encodings for --from:\n"
      "  auto           the default: a byte order mark, UTF-16 by its zero bytes,\n"
      "                 UTF-8 when valid, else the best of the 8-bit ones below\n"
      "  auto:LIST      the same, choosing only among the encodings of LIST\n"
      "  auto-regions   each region in its own encoding (auto-regions:LIST too)\n";
  for (const TEncodingAliases& known : KnownEncodingNames()) {
    std::string line = "  " + std::string(known.name);
    if (!known.aliases.empty()) {
      // Pads to the column where the descriptions above start: "  koi8-r" has 8 characters and
      // gets 9 spaces. resize also shortens, so a name with aliases must not exceed 15 characters.
      // Names without aliases are left unpadded, which avoids blanks at the line end.
      line.resize(17, ' ');
      line += "also " + std::string(known.aliases);
    }
    out += line + "\n";
  }
  out +=
      "and any other name iconv knows (iconv -l lists them); names are matched\n"
      "without regard to case, '-' or '_'.\n";
  return out;
}

// RUSENG_VERSION must be a macro for a string literal, as it is joined with its neighbours at
// compile time. The kernel name is asked for at run time, so the text can differ between machines.
std::string VersionText() {
  return "ruseng-cli (RUS/ENG) " RUSENG_VERSION "\nkernel: " + std::string(ActiveKernel().name) +
         "\n";
}

}  // namespace ruseng::cli
