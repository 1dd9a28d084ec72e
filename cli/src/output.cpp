/*
 * Turns names, counts and findings into the finished text of the output: names quoted for a shell,
 * JSON Lines records, table rows and mixed-word findings, each returned as a string, with no I/O
 * here. JSON records grow in one buffer inside TJsonRecordLine: the constructor opens the object,
 * chained member calls append to it in call order, and Line() closes it and gives the text away.
 * Table headers, rows and totals share Joined, so their columns agree only as long as the field
 * lists are kept in the same order. Names may hold bytes that are not UTF-8, so the text is walked
 * one decoded sequence at a time, and the shell, JSON and table forms each treat bad bytes in
 * their own way.
 */
#include "output.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <utility>

#include "record_format.h"
#include "ruseng/input_census.h"
#include "ruseng/utf8.h"

namespace ruseng::cli {
namespace {

constexpr char kEllipsis[] = "\xE2\x80\xA6";  // "…"

// True for a code point that a terminal does not print as itself: the C0
// and C1 controls and DEL.
bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

}  // namespace

// Works in two passes: the first looks for anything that needs escapes, and a name without it
// comes back unchanged, even with spaces or quotes in it. Otherwise the second pass builds one
// shell word from adjoining quoted parts: a, LF, b becomes 'a'$'\n''b'.
std::string QuotedName(std::string_view name) {
  const auto* p = reinterpret_cast<const unsigned char*>(name.data());
  // Each sequence of the name, and whether it is printed as escapes.
  const auto step_at = [&](std::size_t at) {
    const TUtf8Step step = DecodeUtf8Sequence(p + at, name.size() - at);
    const bool whole = step.length != 0 && !step.ill_formed;
    // A length of 0 would leave both loops standing still, so the whole rest of the name is then
    // taken as one escaped step.
    const std::size_t length = step.length == 0 ? name.size() - at : step.length;
    return std::pair{length, !whole || IsControl(step.code_point)};
  };
  bool plain = true;
  for (std::size_t at = 0; plain && at < name.size();) {
    const auto [length, escaped] = step_at(at);
    plain = !escaped;
    at += length;
  }
  if (plain) return std::string(name);

  std::string out = "'";
  bool in_escapes = false;  // inside a $'...' part
  for (std::size_t at = 0; at < name.size();) {
    const auto [length, escaped] = step_at(at);
    if (escaped) {
      // Closes the plain quotes and opens a $'...' part; escaped sequences that follow directly
      // stay in the same part.
      if (!in_escapes) out += "'$'";
      in_escapes = true;
      for (std::size_t k = at; k < at + length; ++k) {
        const unsigned char byte = p[k];
        out += '\\';
        constexpr std::string_view kLetters = "abtnvfr";  // 7 to 13
        if (byte >= 7 && byte <= 13) {
          out += kLetters[byte - 7];
        } else {
          // Three octal digits each time, so that a digit following in the name cannot be read as
          // part of the escape: byte 27 gives \033.
          out += static_cast<char>('0' + (byte >> 6));
          out += static_cast<char>('0' + ((byte >> 3) & 7));
          out += static_cast<char>('0' + (byte & 7));
        }
      }
    } else if (p[at] == '\'') {
      // Closes the open part, of either kind, adds an escaped quote outside quotes and opens plain
      // quotes again, which is why in_escapes is false afterwards.
      out += "'\\''";
      in_escapes = false;
    } else {
      // The first quote ends the $'...' part, the second opens plain quotes, in which a backslash
      // stands for itself.
      if (in_escapes) out += "''";
      in_escapes = false;
      out.append(name.substr(at, length));
    }
    at += length;
  }
  out += '\'';
  return out;
}

std::string Base64(std::string_view bytes) {
  constexpr std::string_view kDigits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // The exact size: four characters for each group of three bytes, a started one included.
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t at = 0; at < bytes.size(); at += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - at);
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 3; ++k) {
      group = group << 8 | (k < n ? static_cast<unsigned char>(bytes[at + k]) : 0U);
    }
    for (std::size_t k = 0; k < 4; ++k) {
      // n bytes fill n + 1 digits and padding does the rest. The single byte 0x41 gives the group
      // 0x410000, whose first two digits are 16 and 16, so the text is QQ==.
      out += k <= n ? kDigits[(group >> (18 - 6 * k)) & 63] : '=';
    }
  }
  return out;
}

// The reverse of Base64, with padding optional: "QQ==" and "QQ" both give the byte 0x41. Empty
// text gives an empty string, and a character outside the alphabet, white space included, gives
// nothing.
std::optional<std::string> FromBase64(std::string_view text) {
  std::size_t size = text.size();
  // Padding is dropped only from a text whose full length is a multiple of four; elsewhere a '='
  // stays in and is refused by the loop.
  if (size % 4 == 0 && size >= 2 && text[size - 1] == '=') size -= text[size - 2] == '=' ? 2 : 1;
  // One digit left over carries six bits, too few for a byte.
  if (size % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(size / 4 * 3 + 2);
  std::uint32_t group = 0;
  for (std::size_t at = 0; at < size; ++at) {
    const char c = text[at];
    std::uint32_t digit;
    if (c >= 'A' && c <= 'Z') {
      digit = static_cast<std::uint32_t>(c - 'A');
    } else if (c >= 'a' && c <= 'z') {
      digit = static_cast<std::uint32_t>(c - 'a' + 26);
    } else if (c >= '0' && c <= '9') {
      digit = static_cast<std::uint32_t>(c - '0' + 52);
    } else if (c == '+' || c == '/') {
      digit = c == '+' ? 62 : 63;
    } else {
      return std::nullopt;  // '=' inside the text too
    }
    group = group << 6 | digit;
    // Four digits make 24 bits, three whole bytes; the group starts again from 0, so after the
    // loop it holds just the digits of an incomplete last group.
    if (at % 4 == 3) {
      out += static_cast<char>(group >> 16);
      out += static_cast<char>(group >> 8 & 0xFF);
      out += static_cast<char>(group & 0xFF);
      group = 0;
    }
  }
  // A last group of two or three digits holds one or two bytes.
  if (size % 4 == 2) out += static_cast<char>(group >> 4);
  // Three digits are 18 bits: the upper 16 are the two bytes and the lowest two are dropped. With
  // two digits it is 8 of 12 bits.
  if (size % 4 == 3) {
    out += static_cast<char>(group >> 10);
    out += static_cast<char>(group >> 2 & 0xFF);
  }
  return out;
}

TText ReportOf(const TCounts& counts) {
  return ReportTextOf(counts, PercentTextOf(CyrillicRatio(counts)));
}

// Gives the quotes along with the text. Ill-formed input becomes U+FFFD, so the result is valid
// UTF-8 whatever the bytes, but the original bytes cannot be had back from it; FileName exists for
// values where that matters.
std::string JsonString(std::string_view bytes) {
  std::string out = "\"";
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  for (std::size_t i = 0; i < bytes.size();) {
    const TUtf8Step step = DecodeUtf8Sequence(p + i, bytes.size() - i);
    // An unfinished sequence at the end is ill-formed too.
    i += step.length == 0 ? bytes.size() - i : step.length;
    const char32_t c = step.length == 0 || step.ill_formed ? 0xFFFD : step.code_point;
    switch (c) {
      case U'"':
        out += "\\\"";
        break;
      case U'\\':
        out += "\\\\";
        break;
      case U'\b':
        out += "\\b";
        break;
      case U'\f':
        out += "\\f";
        break;
      case U'\n':
        out += "\\n";
        break;
      case U'\r':
        out += "\\r";
        break;
      case U'\t':
        out += "\\t";
        break;
      // Written as an escape, both for a replaced sequence and for a U+FFFD that stood in the
      // input; the two look the same in the output.
      case 0xFFFD:
        out += "\\ufffd";
        break;
      default:
        if (c < 0x20) {
          constexpr std::string_view kHex = "0123456789abcdef";
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          AppendUtf8(c, out);
        }
    }
  }
  out += '"';
  return out;
}

// Leaves the object open, with two members already in it. That is what lets every later member
// start with a comma.
TJsonRecordLine::TJsonRecordLine(std::string_view type) {
  out_ = "{\"type\":";
  out_ += JsonString(type);
  out_ += ",\"version\":";
  out_ += std::to_string(kJsonRecordVersion);
}

void TJsonRecordLine::Name(std::string_view name) {
  out_ += ',';
  out_ += JsonString(name);
  out_ += ':';
}

TJsonRecordLine& TJsonRecordLine::Number(std::string_view name, std::uint64_t value) {
  Name(name);
  out_ += std::to_string(value);
  return *this;
}

TJsonRecordLine& TJsonRecordLine::String(std::string_view name, std::string_view value) {
  Name(name);
  out_ += JsonString(value);
  return *this;
}

// A name that is UTF-8 throughout is a plain JSON string. One bad sequence anywhere turns the
// whole value into an object with the Base64 of all its bytes, so no name is altered: the single
// byte 0xFF gives {"bytes":"/w=="}.
TJsonRecordLine& TJsonRecordLine::FileName(std::string_view name, std::string_view value) {
  Name(name);
  const auto* p = reinterpret_cast<const unsigned char*>(value.data());
  for (std::size_t at = 0; at < value.size();) {
    const TUtf8Step step = DecodeUtf8Sequence(p + at, value.size() - at);
    if (step.length == 0 || step.ill_formed) {
      out_ += "{\"bytes\":\"";
      out_ += Base64(value);
      out_ += "\"}";
      return *this;
    }
    at += step.length;
  }
  out_ += JsonString(value);
  return *this;
}

TJsonRecordLine& TJsonRecordLine::Bool(std::string_view name, bool value) {
  Name(name);
  out_ += value ? "true" : "false";
  return *this;
}

// The value goes in verbatim, so the caller must pass one complete JSON value, already escaped and
// without a line break.
TJsonRecordLine& TJsonRecordLine::Json(std::string_view name, std::string_view value) {
  Name(name);
  out_ += value;
  return *this;
}

TJsonRecordLine& TJsonRecordLine::Null(std::string_view name) {
  Name(name);
  out_ += "null";
  return *this;
}

TJsonRecordLine& TJsonRecordLine::Numbers(
    std::string_view name,
    std::initializer_list<std::pair<std::string_view, std::uint64_t>> members) {
  Name(name);
  // The first separator is the opening brace itself, later ones are commas; with no members the
  // brace was never written, hence the "{}" below.
  char separator = '{';
  for (const auto& [member, value] : members) {
    out_ += separator;
    out_ += JsonString(member);
    out_ += ':';
    out_ += std::to_string(value);
    separator = ',';
  }
  out_ += members.size() == 0 ? "{}" : "}";
  return *this;
}

// Name is not called here, so the text from PutJsonCounts has to bring its own commas and member
// names.
TJsonRecordLine& TJsonRecordLine::Counts(const TCounts& counts) {
  char text[kJsonCountsSize];
  out_.append(text, PutJsonCounts(text, counts));
  return *this;
}

// to_chars without a precision writes the shortest text that reads back as the same double, which
// fits in 32 characters. The value must be finite, as JSON has no form for inf or nan.
TJsonRecordLine& TJsonRecordLine::Decimal(std::string_view name, double value) {
  char text[32];
  const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  Name(name);
  out_.append(text, end);
  return *this;
}

// Must be the last call on the object: the buffer is moved out, so nothing can be added
// afterwards.
std::string TJsonRecordLine::Line() {
  out_ += "}\n";
  return std::move(out_);
}

// A record with a file name is of type "file", one without is a "total" and gives the number of
// files instead. Most optional members are left out when they have no value, not written as null.
std::string JsonLine(const TJsonRecord& record) {
  TJsonRecordLine line(record.file ? "file" : "total");
  if (record.file) {
    line.FileName("file", *record.file).StringOrNull("encoding", record.encoding);
    if (record.confidence) {
      line.Decimal("confidence", *record.confidence);
      // Within a record that has a confidence, "later" is present either way, null when there is
      // none; without a confidence both are absent.
      if (record.later) {
        line.Json("later", "{\"encoding\":" + JsonString(record.later->first) +
                               ",\"at\":" + std::to_string(record.later->second) + "}");
      } else {
        line.Null("later");
      }
    }
    if (record.regions) {
      std::string regions = "[";
      for (const auto& [at, encoding] : *record.regions) {
        // A size of 1 means that just the bracket is there, so the first region gets no comma.
        if (regions.size() > 1) regions += ',';
        regions += "{\"at\":" + std::to_string(at) + ",\"encoding\":" + JsonString(encoding) + "}";
      }
      line.Json("regions", regions + "]");
    }
    line.StringOrNull("compression", record.compression);
    if (record.binary) line.Bool("binary", true);
  } else {
    line.Number("files", record.files);
  }
  line.Counts(record.counts).Number("replaced", record.replaced);
  if (record.mixed_words) {
    const TMixedWordCounts& words = *record.mixed_words;
    line.Number("mixed_words", words.Total());
    line.Numbers("mixed_kinds", {{NameOf(TMixedWordKind::Mixed), words.mixed},
                                 {NameOf(TMixedWordKind::WholeScript), words.whole_script}});
  }
  if (record.lines) line.Number("lines", *record.lines);
  if (record.passed) line.Number("passed", *record.passed);
  return line.Line();
}

// For a separator other than the comma, QuotedName escapes tabs and line breaks, so they cannot
// split a row. For CSV the field is quoted only when it needs it, with quotes doubled: a"b becomes
// "a""b".
std::string TableField(std::string_view field, char separator) {
  if (separator != ',') return QuotedName(field);
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(field);
  std::string out = "\"";
  for (const char ch : field) {
    if (ch == '"') out += '"';
    out += ch;
  }
  out += '"';
  return out;
}

namespace {

std::string Joined(char separator, std::initializer_list<std::string_view> fields) {
  std::string out;
  for (const std::string_view field : fields) {
    // Nothing written yet is taken to mean the first field, so that field must not be empty. Later
    // fields may be: they still get their separator and keep the columns in place.
    if (!out.empty()) out += separator;
    out += field;
  }
  out += '\n';
  return out;
}

}  // namespace

std::string TableHeader(char separator) {
  return Joined(separator, {"file", "encoding", "eng", "rus", "znak", "mathz", "probel", "length",
                            "ratio", "percent", "replaced"});
}

std::string LineTableHeader(char separator) {
  return Joined(separator,
                {"file", "line", "eng", "rus", "znak", "mathz", "probel", "length", "ratio", "percent"});
}

std::string DocumentTableHeader(char separator) {
  return Joined(separator, {"file", "line", "id", "eng", "rus", "znak", "mathz", "probel", "length",
                            "ratio", "percent", "replaced"});
}

// Starts from the row for a total and widens it: "total,,5" at its start becomes "total,,,5". The
// first separator found is the one right after "total", a word that contains none.
std::string DocumentTableTotal(char separator, const TCounts& counts, std::uint64_t replaced) {
  std::string row = TableRow(separator, std::nullopt, {}, counts, replaced);
  // The total of the inputs has one empty field (the encoding) after its
  // name; that of documents two (the line and the id).
  row.insert(row.find(separator), 1, separator);
  return row;
}

// Without a file the row is named "total" and its encoding field is empty, whatever `encoding`
// holds. Ratio and percent both come from the one value computed here.
std::string TableRow(char separator, std::optional<std::string_view> file,
                     std::string_view encoding, const TCounts& counts, std::uint64_t replaced) {
  const double ratio = CyrillicRatio(counts);
  char ratio_text[32];
  const auto [end, ec] = std::to_chars(ratio_text, ratio_text + sizeof ratio_text, ratio);
  const std::string name = file ? TableField(*file, separator) : "total";
  // Joined takes views, so these strings need to live until it returns; the temporaries made
  // inside the call last that long too.
  const std::string numbers[] = {std::to_string(counts.eng),    std::to_string(counts.rus),
                                 std::to_string(counts.znak),   std::to_string(counts.mathz),
                                 std::to_string(counts.probel), std::to_string(counts.Length())};
  return Joined(separator, {name, file ? TableField(encoding, separator) : "", numbers[0],
                            numbers[1], numbers[2], numbers[3], numbers[4], numbers[5],
                            std::string_view(ratio_text, static_cast<std::size_t>(end - ratio_text)),
                            PercentTextOf(ratio), std::to_string(replaced)});
}

std::string JsonErrorLine(std::string_view file, std::string_view message) {
  return TJsonRecordLine("error").FileName("file", file).String("message", message).Line();
}

// Gives lines such as name:3:7: word (kind, suggestion), with the suggestion left out when there
// is none. The name is quoted if need be, while the word goes in as it stands.
std::string MixedWordLine(std::string_view name, const TMixedWord& word, bool raw,
                          bool byte_column) {
  std::string line = QuotedName(name);
  line += ':';
  line += std::to_string(word.line);
  line += ':';
  // Falls back to the ordinary column when the byte column was asked for but is not known.
  line += std::to_string(byte_column && word.byte_column ? *word.byte_column : word.column);
  line += ": ";
  line += word.word;
  if (word.truncated) line += kEllipsis;
  line += " (";
  line += NameOf(word.kind);
  if (word.suggestion) {
    line += ", ";
    line += *word.suggestion;
    if (word.truncated) line += kEllipsis;
  }
  line += ')';
  if (!raw) return line + '\n';
  // The line is built as UTF-8 first and converted as a whole, so the ellipsis and the name go
  // through the same conversion as the word.
  return TextFromUtf8(line) + "\r\n";
}

// Offset and suggestion are null when unknown, so these records have the same members each time.
// The column is word.column even where a byte column is known.
std::string MixedWordJsonLine(std::string_view name, const TMixedWord& word) {
  TJsonRecordLine line("mixed");
  line.FileName("file", name).Number("line", word.line).Number("column", word.column);
  if (word.offset) {
    line.Number("offset", *word.offset);
  } else {
    line.Null("offset");
  }
  line.String("word", word.truncated ? word.word + kEllipsis : word.word);
  line.String("kind", NameOf(word.kind));
  if (word.suggestion) {
    line.String("suggestion", word.truncated ? *word.suggestion + kEllipsis : *word.suggestion);
  } else {
    line.Null("suggestion");
  }
  return line.Line();
}

}  // namespace ruseng::cli
