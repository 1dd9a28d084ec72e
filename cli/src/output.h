// The forms of what ruseng-cli prints, for the sink's printers and the
// record writer: the report in UTF-8 or Windows-1251, names quoted, JSON
// records, table rows, mixed-word lines.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ruseng/census.h"
#include "ruseng/mixed_words.h"

namespace ruseng::cli {

// The Windows-1251 report of `counts`, as the window's label holds it.
TText ReportOf(const TCounts& counts);

// `bytes` as a JSON string literal: quotes, backslash and control characters
// escaped; each ill-formed UTF-8 sequence becomes \ufffd.
std::string JsonString(std::string_view bytes);

// `name` as GNU coreutils 9 quote a file name with special characters in
// their messages (the shell-escape style): unchanged when it holds no
// control character and no ill-formed UTF-8, else in single quotes with each
// such byte as a $'...' escape (\n, \t, \377, ...), so that it stays on one
// line and reads back in a shell as the same bytes: "new\nline.txt" is
// 'new'$'\n''line.txt'.
std::string QuotedName(std::string_view name);

// A field of a table parted by `separator`: for tabs the name quoted as in
// the text output, so that no tab or line end is left in it; for commas as
// RFC 4180 has it, in double quotes when it holds a comma, a quote or a line
// end, each quote doubled.
std::string TableField(std::string_view field, char separator);

// The header of the table of inputs, and the row of one input (`file`
// nothing: the total, named "total" with no encoding): file, encoding, the
// five counts, length, ratio, percent and replaced, with the line end.
std::string TableHeader(char separator);
std::string TableRow(char separator, std::optional<std::string_view> file,
                     std::string_view encoding, const TCounts& counts, std::uint64_t replaced);

// The header of the table of lines: file, line, the five counts, length,
// ratio and percent.
std::string LineTableHeader(char separator);

// The header of the table of documents (--jsonl): file, line, id (as
// written), the five counts, length, ratio, percent and replaced; and its
// last row, the total of all documents ("total", no line and no id).
std::string DocumentTableHeader(char separator);
std::string DocumentTableTotal(char separator, const TCounts& counts, std::uint64_t replaced);

// `bytes` in base64 (RFC 4648, with padding).
std::string Base64(std::string_view bytes);
// The bytes that base64 `text` stands for (RFC 4648's alphabet, the padding
// optional); empty when it holds any other character or cannot end where it
// does.
std::optional<std::string> FromBase64(std::string_view text);

// The version of the JSON record format; every record carries it.
inline constexpr int kJsonRecordVersion = 1;

// One JSON record on one line. Every record of every kind starts
// {"type":"TYPE","version":1, and its members follow in the order added;
// Line() closes it with "}\n". Counts are written as integers.
class TJsonRecordLine {
 public:
  explicit TJsonRecordLine(std::string_view type);

  TJsonRecordLine& Number(std::string_view name, std::uint64_t value);
  TJsonRecordLine& String(std::string_view name, std::string_view value);  // as JsonString
  TJsonRecordLine& Null(std::string_view name);
  TJsonRecordLine& Bool(std::string_view name, bool value);
  // A file name kept exactly: a string when it is valid UTF-8, else
  // {"bytes":"BASE64"}.
  TJsonRecordLine& FileName(std::string_view name, std::string_view value);
  // A value written as JSON already.
  TJsonRecordLine& Json(std::string_view name, std::string_view value);
  // The shortest decimal that reads back as the same double.
  TJsonRecordLine& Decimal(std::string_view name, double value);
  // An object of numbers, its members in the order given.
  TJsonRecordLine& Numbers(std::string_view name,
                           std::initializer_list<std::pair<std::string_view, std::uint64_t>> members);
  TJsonRecordLine& StringOrNull(std::string_view name, const std::optional<std::string>& value) {
    return value ? String(name, *value) : Null(name);
  }
  // The five counts, "length", "ratio" and "percent", as every JSON record
  // has them (PutJsonCounts).
  TJsonRecordLine& Counts(const TCounts& counts);

  // The record with its end; the writer is left empty.
  std::string Line();
  // The record so far, without its end: the start that records differing
  // only in their later members share, made once.
  const std::string& Head() const { return out_; }

 private:
  void Name(std::string_view name);
  std::string out_;
};

// The record of an input ("file") or of the total ("total").
struct TJsonRecord {
  std::optional<std::string> file = {};  // nothing: the record of the total
  std::optional<std::string> encoding = {};
  std::optional<double> confidence = {};  // of the encoding's choice, 0 to 1
  // Where the input, counted in one encoding throughout, plainly reads as
  // another: that encoding and the byte it starts at (written with the
  // confidence, as null when there is none).
  std::optional<std::pair<std::string, std::uint64_t>> later = {};
  // Counted by regions: the byte each starts at and its encoding (written
  // after `later`, only when given).
  std::optional<std::vector<std::pair<std::uint64_t, std::string>>> regions = {};
  std::optional<std::string> compression = {};  // the format decompressed, if any
  bool binary = false;                          // a binary file counted as text
  TCounts counts = {};
  std::uint64_t replaced = 0;
  std::optional<TMixedWordCounts> mixed_words = {};  // only with --mixed
  std::uint64_t files = 0;                           // the total: how many inputs it sums
  std::optional<std::uint64_t> lines = {};           // only with --count: the lines read
  std::optional<std::uint64_t> passed = {};          // and those that passed
};

// The record as one line: "file" with the members file, encoding,
// confidence, later ({"encoding","at"} or null), regions
// ([{"at","encoding"},...], when given), compression, "binary":true for a
// binary file, the counts and replaced; or "total" with files, the counts
// and replaced; then, when given, mixed_words (their number) and
// mixed_kinds (their numbers by kind), lines and passed.
std::string JsonLine(const TJsonRecord& record);

// The "error" record of an input that could not be counted: file, message.
std::string JsonErrorLine(std::string_view file, std::string_view message);

// "NAME:LINE:COLUMN: WORD (KIND, SUGGESTION)" with its line end, "(KIND)"
// without a suggestion, COLUMN in characters or, with `byte_column` and
// where it is known, in bytes of the line; in UTF-8 (LF) or, for `raw`, in Windows-1251 (CR LF),
// where a character with no form is "?". A cut-off word or suggestion ends
// in "…".
std::string MixedWordLine(std::string_view name, const TMixedWord& word, bool raw,
                          bool byte_column = false);

// The "mixed" record of a finding: file, line, column, offset (null when
// unknown), word, kind and suggestion (null when there is none).
std::string MixedWordJsonLine(std::string_view name, const TMixedWord& word);

}  // namespace ruseng::cli
