/*
 * Adds up JSON result records, taken one line at a time, into a grand total, and checks each
 * record before it changes any sum. Add parses a line into TFields, tests the fields, then adds a
 * file record to total_ at once but holds the totals of an input in input_totals_. EndOfInput
 * decides whether those held totals count, so it has to be called after the last line of each
 * input and before the first of the next. Fits guards the additions against overflow, and AddTo
 * makes them.
 */
#include "merge.h"

#include <simdjson.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <utility>

#include "output.h"

namespace ruseng::cli {
namespace {

namespace json = simdjson::ondemand;

constexpr const char* kTooLarge = "counts that take the total past 64 bits";

// Reads a value whole, each string, number and literal in it, so that a
// record malformed anywhere is refused, not only where a member is read.
bool IsWellFormed(json::value value) {
  // The parser is lazy and finds an error in a value only when that value is read, so objects and
  // arrays are walked to the bottom by recursion and scalars are converted just to see whether
  // that succeeds.
  json::json_type type;
  if (value.type().get(type)) return false;
  switch (type) {
    case json::json_type::object: {
      json::object object;
      if (value.get_object().get(object)) return false;
      for (auto member : object) {
        json::field field;
        std::string_view key;
        // The key is unescaped even though its text is not needed here: a bad escape in it shows
        // only then.
        if (std::move(member).get(field) || field.unescaped_key().get(key)) return false;
        if (!IsWellFormed(field.value())) return false;
      }
      return true;
    }
    case json::json_type::array: {
      json::array array;
      if (value.get_array().get(array)) return false;
      for (auto element : array) {
        json::value item;
        if (std::move(element).get(item) || !IsWellFormed(item)) return false;
      }
      return true;
    }
    case json::json_type::string: {
      std::string_view text;
      return !value.get_string().get(text);
    }
    case json::json_type::number: {
      double number;
      return !value.get_double().get(number);
    }
    case json::json_type::boolean: {
      bool truth;
      return !value.get_bool().get(truth);
    }
    case json::json_type::null: {
      bool null = false;
      // Two things must hold: the call succeeds, and its answer is true.
      return !value.is_null().get(null) && null;
    }
  }
  // Reached only for a type outside the cases above, which counts as malformed.
  return false;
}

// A member that must be a whole number from 0 up: empty when it is another
// value (45.0 is one, 45.5, -45 and "45" are not). `well_formed` turns false
// when the value is not JSON at all.
std::optional<std::uint64_t> WholeNumber(json::value value, bool& well_formed) {
  // Two kinds of failure are kept apart: an empty result with `well_formed` still true lets the
  // caller go on reading the line and refuse it later with a precise message, while `well_formed`
  // false ends the reading at once.
  json::number_type type;
  if (value.get_number_type().get(type)) {
    // The value is no number, but it still has to be read whole, or an error inside it would pass
    // unseen.
    well_formed = well_formed && IsWellFormed(value);
    return std::nullopt;
  }
  // A number written with a point or an exponent: 45.0 and 4.5e1 both give 45, while 1e300 gives
  // empty. The range is tested before the cast, since casting a double that does not fit the
  // integer type is undefined.
  if (type == json::number_type::floating_point_number) {
    double number;
    if (value.get_double().get(number)) {
      well_formed = false;
      return std::nullopt;
    }
    // Exactly a whole number only up to 2^53.
    if (number >= 0 && number <= 0x1p53 && std::floor(number) == number) {
      return static_cast<std::uint64_t>(number);
    }
    return std::nullopt;
  }
  if (type == json::number_type::signed_integer) {
    std::int64_t number;
    if (value.get_int64().get(number)) {
      well_formed = false;
      return std::nullopt;
    }
    if (number < 0) return std::nullopt;
    return static_cast<std::uint64_t>(number);
  }
  // What is left are integers too large for a signed 64-bit value, from 2^63 up. One past 2^64 - 1
  // fails the conversion and makes the whole line count as malformed.
  std::uint64_t number;
  if (value.get_uint64().get(number)) {
    well_formed = false;
    return std::nullopt;
  }
  return number;
}

// A member that must be a string: empty when it is another value.
std::optional<std::string> Text(json::value value, bool& well_formed) {
  json::json_type type;
  if (value.type().get(type) || type != json::json_type::string) {
    well_formed = well_formed && IsWellFormed(value);
    return std::nullopt;
  }
  std::string_view text;
  if (value.get_string().get(text)) {
    well_formed = false;
    return std::nullopt;
  }
  // Copied, because the view points into a buffer of the parser that the next line overwrites.
  return std::string(text);
}

// The members of a record that the merge reads; each empty when it is
// missing or of another kind. A member given twice counts by its last value.
struct TFields {
  std::optional<std::string> type, file, message;
  std::optional<std::uint64_t> version, replaced, length, files;
  std::optional<std::uint64_t> counts[5];  // eng, rus, znak, mathz, probel
  // Tells a missing mixed_words, which is allowed, from one that is present but not a whole
  // number, which Add refuses.
  bool has_mixed_words = false;
  std::optional<std::uint64_t> mixed_words;
  // mixed_kinds, when it is an object with members.
  bool has_kinds = false;
  std::optional<std::uint64_t> kinds_mixed, kinds_whole_script;
};

// The position in this array is the index into TFields::counts, and Add lists its targets and
// names in the same order; a change of order here has to be made there too.
constexpr const char* kCountNames[5] = {"eng", "rus", "znak", "mathz", "probel"};

// The kinds of mixed words: how many of each.
bool ReadKinds(json::value value, TFields& fields) {
  // False means only that the value is not valid JSON. A valid value that is not an object, or an
  // empty object, leaves has_kinds false, as if mixed_kinds were missing.
  json::json_type type;
  if (value.type().get(type)) return false;
  if (type != json::json_type::object) return IsWellFormed(value);
  json::object object;
  if (value.get_object().get(object)) return false;
  bool well_formed = true;
  for (auto member : object) {
    json::field field;
    std::string_view key;
    if (std::move(member).get(field) || field.unescaped_key().get(key)) return false;
    // Set by any member, even one of an unknown name, so {"x":1} counts as kinds given with both
    // numbers missing.
    fields.has_kinds = true;
    if (key == NameOf(TMixedWordKind::Mixed)) {
      fields.kinds_mixed = WholeNumber(field.value(), well_formed);
    } else if (key == NameOf(TMixedWordKind::WholeScript)) {
      fields.kinds_whole_script = WholeNumber(field.value(), well_formed);
    } else if (!IsWellFormed(field.value())) {
      return false;
    }
    if (!well_formed) return false;
  }
  return true;
}

// A file name: a string, or {"bytes":"BASE64"} for one that is not UTF-8;
// empty when it is another value. False when it is not JSON at all.
bool ReadFileName(json::value value, std::optional<std::string>& name) {
  // Cleared first so that a second "file" member replaces the first even when its own value is of
  // the wrong kind.
  name.reset();
  json::json_type type;
  if (value.type().get(type)) return false;
  if (type != json::json_type::object) {
    bool well_formed = true;
    name = Text(value, well_formed);
    return well_formed;
  }
  json::object object;
  if (value.get_object().get(object)) return false;
  // Counts repeated keys too: an object with "bytes" twice has two members and gives no name.
  std::size_t members = 0;
  std::optional<std::string> bytes;
  for (auto member : object) {
    json::field field;
    std::string_view key;
    if (std::move(member).get(field) || field.unescaped_key().get(key)) return false;
    ++members;
    bool well_formed = true;
    if (key == "bytes") {
      bytes = Text(field.value(), well_formed);
    } else {
      well_formed = IsWellFormed(field.value());
    }
    if (!well_formed) return false;
  }
  // Only an object with the single member "bytes", holding a string, is a name: {"bytes":"YQ=="}
  // stands for the name "a". Anything else that is valid JSON leaves the name empty, and Add
  // refuses the record for that.
  if (members == 1 && bytes) name = FromBase64(*bytes);
  return true;
}

// Reads `line` as one JSON object; false when it is not one.
bool ReadRecord(std::string_view line, TFields& fields) {
  // The parser and the padded copy of the line that it needs are kept for
  // the next line.
  thread_local json::parser parser;
  // One copy per thread, so threads do not share a buffer.
  thread_local std::string padded;
  // The parser may read up to SIMDJSON_PADDING bytes past the text, which the caller's view does
  // not promise to have. The length passed to iterate is still that of the line, so the padding is
  // not parsed as content.
  padded.resize(line.size() + simdjson::SIMDJSON_PADDING);
  std::memcpy(padded.data(), line.data(), line.size());
  json::document document;
  json::object object;
  if (parser.iterate(padded.data(), line.size(), padded.size()).get(document) ||
      document.get_object().get(object)) {
    // Also taken for valid JSON whose top level is not an object, such as [1] or 45.
    return false;
  }
  bool well_formed = true;
  for (auto member : object) {
    json::field field;
    std::string_view key;
    if (std::move(member).get(field) || field.unescaped_key().get(key)) return false;
    json::value value = field.value();
    // Whichever branch is taken below reads the value to its end, so the walk goes on at the next
    // member and no value escapes the check.
    const auto count = std::find(std::begin(kCountNames), std::end(kCountNames), key);
    if (count != std::end(kCountNames)) {
      fields.counts[count - std::begin(kCountNames)] = WholeNumber(value, well_formed);
    } else if (key == "type") {
      fields.type = Text(value, well_formed);
    } else if (key == "file") {
      well_formed = ReadFileName(value, fields.file);
    } else if (key == "message") {
      fields.message = Text(value, well_formed);
    } else if (key == "version") {
      fields.version = WholeNumber(value, well_formed);
    } else if (key == "replaced") {
      fields.replaced = WholeNumber(value, well_formed);
    } else if (key == "length") {
      fields.length = WholeNumber(value, well_formed);
    } else if (key == "files") {
      fields.files = WholeNumber(value, well_formed);
    } else if (key == "mixed_words") {
      fields.has_mixed_words = true;
      fields.mixed_words = WholeNumber(value, well_formed);
    } else if (key == "mixed_kinds") {
      // A repeated mixed_kinds starts afresh; otherwise numbers of the first could mix with those
      // of the second.
      fields.has_kinds = false;
      fields.kinds_mixed = fields.kinds_whole_script = std::nullopt;
      well_formed = ReadKinds(value, fields);
    } else {
      well_formed = IsWellFormed(value);
    }
    if (!well_formed) return false;
  }
  // Nothing may follow the object.
  const char* after = nullptr;
  // Once the loop has read every member, the parser has no location left and answers
  // OUT_OF_BOUNDS. For a line like {} {} it still finds one, and the line is refused.
  return document.current_location().get(after) == simdjson::OUT_OF_BOUNDS;
}

}  // namespace

// Whether `part` can be added to `sum` with no field passing 64 bits. Missing mixed words count as
// 0.
bool TRecordMerger::Fits(const TSum& sum, const TSum& part) {
  const std::uint64_t a[] = {sum.counts.eng,    sum.counts.rus,   sum.counts.znak,
                             sum.counts.mathz,  sum.counts.probel, sum.replaced,
                             sum.files,         sum.mixed_words ? sum.mixed_words->mixed : 0,
                             sum.mixed_words ? sum.mixed_words->whole_script : 0};
  const std::uint64_t b[] = {part.counts.eng,    part.counts.rus,   part.counts.znak,
                             part.counts.mathz,  part.counts.probel, part.replaced,
                             part.files,         part.mixed_words ? part.mixed_words->mixed : 0,
                             part.mixed_words ? part.mixed_words->whole_script : 0};
  // Summed separately because five counts can each fit while their sum does not: eng and rus of
  // 2^63 each make a length of 2^64. The test k < 5 relies on the five counts standing first in
  // both arrays.
  std::uint64_t length = 0;
  for (std::size_t k = 0; k < std::size(a); ++k) {
    std::uint64_t added = 0;
    if (__builtin_add_overflow(a[k], b[k], &added)) return false;
    // The five counts also make the length.
    if (k < 5 && __builtin_add_overflow(length, added, &length)) return false;
  }
  return true;
}

// Adds without any check, so the caller must know from Fits that nothing wraps.
void TRecordMerger::AddTo(TSum& sum, const TSum& part) {
  sum.counts += part.counts;
  sum.replaced += part.replaced;
  sum.files += part.files;
  if (part.mixed_words) {
    // Made only when a part brings mixed words, so a sum of records without them stays without,
    // which is not the same as zero found.
    if (!sum.mixed_words) sum.mixed_words.emplace();
    *sum.mixed_words += *part.mixed_words;
  }
}

// Gives one of three answers: TRefused with the reason, an empty optional when the line was taken
// or skipped with nothing to pass on, or the record itself for a file or an error. A refused line
// leaves every sum as it was.
std::variant<std::optional<TMergedRecord>, TRefused> TRecordMerger::Add(std::string_view line) {
  if (line.find_first_not_of(" \t\r") == std::string_view::npos) return std::nullopt;
  TFields fields;
  if (!ReadRecord(line, fields)) return TRefused{"not a JSON record"};
  if (!fields.type) return TRefused{"a record without a type"};
  const std::optional<std::uint64_t> version = fields.version;
  if (!version) return TRefused{"a record without a version"};
  // Tested before the type is looked at, so even a type that would be skipped is refused when its
  // version differs.
  if (*version != kJsonRecordVersion) {
    return TRefused{"a record of version " + std::to_string(*version) + ", not " +
                    std::to_string(kJsonRecordVersion)};
  }
  const std::string& kind = *fields.type;
  const auto missing = [&](const char* name) {
    return TRefused{"a " + kind + " record without a whole number " + name};
  };

  // An error record changes no sum; it is only handed back with its file and message.
  if (kind == "error") {
    TMergedRecord record{.kind = TMergedRecord::TKind::Error, .line = std::string(line)};
    const auto &file = fields.file, &message = fields.message;
    if (!file || !message) return TRefused{"an error record without its file or message"};
    record.file = *file;
    record.message = *message;
    return std::optional<TMergedRecord>(std::move(record));
  }
  if (kind != "file" && kind != "total") return std::nullopt;  // another kind of record

  TSum sum;
  // Pointers into `sum`, in the order of TFields::counts, so that one loop can check and fill all
  // five.
  std::uint64_t* const counts[] = {&sum.counts.eng, &sum.counts.rus, &sum.counts.znak,
                                   &sum.counts.mathz, &sum.counts.probel};
  const char* const names[] = {"eng", "rus", "znak", "mathz", "probel"};
  for (int k = 0; k < 5; ++k) {
    if (!fields.counts[k]) return missing(names[k]);
    *counts[k] = *fields.counts[k];
  }
  const auto& replaced = fields.replaced;
  if (!replaced) return missing("replaced");
  sum.replaced = *replaced;
  const auto& length = fields.length;
  if (!length) return missing("length");
  // Fits against an empty sum comes first, so that a length that wrapped around cannot match by
  // chance. With counts 1, 2, 3, 0 and 1 the length must be 7; `replaced` is not part of it.
  if (!Fits(TSum{}, sum) || *length != sum.counts.Length()) {
    return TRefused{"a length that is not the sum of its counts"};
  }
  if (fields.has_mixed_words) {
    // Their number, and how many of each kind.
    const auto& words = fields.mixed_words;
    if (!words) return missing("mixed_words");
    TMixedWordCounts found;
    // Without kinds the whole number stands as mixed. With them it is split: 5 words, 2 of them
    // whole-script, end as mixed 3 and whole_script 2.
    found.mixed = *words;
    if (fields.has_kinds) {
      const auto &mixed = fields.kinds_mixed, &whole = fields.kinds_whole_script;
      if (!mixed || !whole || *mixed + *whole != *words) {
        return TRefused{"mixed_kinds that do not sum to mixed_words"};
      }
      found.mixed = *mixed;
      found.whole_script = *whole;
    }
    sum.mixed_words = found;
  }

  if (kind == "file") {
    const auto& file = fields.file;
    if (!file) return TRefused{"a file record without its file"};
    sum.files = 1;
    // Checked before the flag and the total change, so a refused file record does not make the
    // input count as one with files.
    if (!Fits(total_, sum)) return TRefused{kTooLarge};
    input_has_files_ = true;
    AddTo(total_, sum);
    return std::optional<TMergedRecord>(TMergedRecord{.kind = TMergedRecord::TKind::File,
                                                      .line = std::string(line),
                                                      .file = *file,
                                                      .counts = sum.counts,
                                                      .replaced = sum.replaced,
                                                      .mixed_words = sum.mixed_words});
  }
  // Only a total record needs this member; a file record counts as one file whatever it says.
  const auto& files = fields.files;
  if (!files) return missing("files");
  sum.files = *files;
  // The totals of an input count at its end when it holds no file records.
  TSum pending = input_totals_;
  // Works on a copy and stores it only after both checks, the second of which makes sure that
  // EndOfInput can add the held totals.
  if (!Fits(pending, sum)) return TRefused{kTooLarge};
  AddTo(pending, sum);
  if (!Fits(total_, pending)) return TRefused{kTooLarge};
  input_totals_ = pending;
  return std::nullopt;
}

void TRecordMerger::EndOfInput() {
  // Adding both would count the input twice: files with eng 3 and 4 and a total of 7 would give
  // 14. No check is needed here, since without file records total_ has not changed since Add
  // tested these totals against it.
  if (!input_has_files_) AddTo(total_, input_totals_);
  // Both are reset, or the totals and the flag of this input would carry over into the next.
  input_totals_ = {};
  input_has_files_ = false;
}

}  // namespace ruseng::cli
