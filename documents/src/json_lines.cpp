#include "ruseng/json_lines.h"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

#include "json_string_kernels.h"
#include "ruseng/kernels.h"
#include "ruseng/utf8_census.h"

namespace ruseng {
namespace {

namespace ondemand = simdjson::ondemand;

// Buffers past this size are given back before the next line, so that one
// long line does not keep its memory for the rest of the input.
constexpr std::size_t kKeptBuffer = std::size_t{4} << 20;

// Room past the decoded text for a vector step's whole last store.
constexpr std::size_t kVectorSlack = 64;

// The four hex digits at p, or -1.
int HexUnit(const char* p) {
  using json_string::kHexValues;
  const int a = kHexValues[static_cast<unsigned char>(p[0])];
  const int b = kHexValues[static_cast<unsigned char>(p[1])];
  const int c = kHexValues[static_cast<unsigned char>(p[2])];
  const int d = kHexValues[static_cast<unsigned char>(p[3])];
  if ((a | b | c | d) > 0x0F) return -1;
  return a << 12 | b << 8 | c << 4 | d;
}

char* AppendUtf8(char32_t c, char* out) {
  if (c < 0x80) {
    *out++ = static_cast<char>(c);
  } else if (c < 0x800) {
    *out++ = static_cast<char>(0xC0 | c >> 6);
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out++ = static_cast<char>(0xE0 | c >> 12);
    *out++ = static_cast<char>(0x80 | (c >> 6 & 0x3F));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | c >> 18);
    *out++ = static_cast<char>(0x80 | (c >> 12 & 0x3F));
    *out++ = static_cast<char>(0x80 | (c >> 6 & 0x3F));
    *out++ = static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view TrimEnd(std::string_view token) {
  while (!token.empty() && IsBlank(token.back())) token.remove_suffix(1);
  return token;
}

// simdjson's message, without its full stop.
std::string MessageOf(simdjson::error_code error) {
  std::string message = simdjson::error_message(error);
  if (!message.empty() && message.back() == '.') message.pop_back();
  return message;
}

std::string_view UsePlainKernelIfForced() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (ActiveKernel().name != "scalar") return;
    if (const auto* plain = simdjson::get_available_implementations()["fallback"]) {
      simdjson::get_active_implementation() = plain;
    }
  });
  return simdjson::get_active_implementation()->name();
}

}  // namespace

std::optional<TJsonPath> TJsonPath::Parse(std::string_view dotted) {
  TJsonPath path;
  path.text = std::string(dotted);
  for (;;) {
    const std::size_t dot = dotted.find('.');
    const std::string_view name = dotted.substr(0, dot);
    if (name.empty()) return std::nullopt;
    path.names.emplace_back(name);
    if (dot == std::string_view::npos) return path;
    dotted.remove_prefix(dot + 1);
  }
}

std::span<const TJsonStringPath> SupportedJsonStringPaths() {
  static const auto paths = [] {
    std::vector<TJsonStringPath> found{{"scalar", nullptr, nullptr}};
#if RUSENG_HAVE_JSON_STRING_X86_KERNELS
    // The census kernels' own checks cover the instruction sets and the
    // OS's saving of the registers; the AVX-512 compress needs VBMI2 beside
    // F, BW and VBMI.
    __builtin_cpu_init();
    const auto kernels = SupportedKernels();
    const auto supported = [&](std::string_view name) {
      return std::any_of(kernels.begin(), kernels.end(),
                         [&](const TKernel& k) { return k.name == name; });
    };
    if (supported("avx2")) {
      found.push_back(
          {"avx2", &json_string::DecodeBlocksAvx2, &json_string::FindQuoteOrControlAvx2});
    }
    if (supported("avx512") && __builtin_cpu_supports("avx512vbmi2")) {
      found.push_back(
          {"avx512", &json_string::DecodeBlocksAvx512, &json_string::FindQuoteOrControlAvx512});
    }
#endif
    return found;
  }();
  return paths;
}

const TJsonStringPath& ActiveJsonStringPath() {
  static const TJsonStringPath& active = [&]() -> const TJsonStringPath& {
    const auto paths = SupportedJsonStringPaths();
    const std::string_view kernel = ActiveKernel().name;
    for (const TJsonStringPath& path : paths) {
      if (path.name == kernel) return path;
    }
    // An AVX-512 census kernel on a CPU without VBMI2 has AVX2 beneath it.
    for (const TJsonStringPath& path : paths) {
      if (kernel == "avx512" && path.name == "avx2") return path;
    }
    return paths.front();
  }();
  return active;
}

bool DecodeJsonString(std::string_view literal, std::string& out) {
  return DecodeJsonString(literal, out, ActiveJsonStringPath());
}

namespace {

// Decodes a string's content [p, end) to `o`, which has room for its size
// and kVectorSlack more; the end of what was written, or null for a bad
// escape. The decoded form is never longer than the content: an escape of 2
// bytes gives 1, of 6 at most 3, and a pair of 12 gives 4.
char* DecodeContent(const char* p, const char* const end, char* o, const TJsonStringPath& path) {
  while (p < end) {
    if (path.DecodeBlocks != nullptr) {
      std::size_t written = 0;
      p += path.DecodeBlocks(p, static_cast<std::size_t>(end - p), o, written);
      o += written;
    }
    // Runs between escapes are mostly short (a space between two escaped
    // words): a few bytes are copied here before memchr is worth its call.
    const char* short_end = p + std::min<std::ptrdiff_t>(end - p, 16);
    while (p < short_end && *p != '\\') *o++ = *p++;
    if (p == short_end && p < end) {
      const void* slash = std::memchr(p, '\\', static_cast<std::size_t>(end - p));
      const char* run_end = slash ? static_cast<const char*>(slash) : end;
      std::memcpy(o, p, static_cast<std::size_t>(run_end - p));
      o += run_end - p;
      p = run_end;
    }
    while (p < end && *p == '\\') {
      if (end - p < 2) return nullptr;
      const char kind = p[1];
      p += 2;
      // A table rather than a switch: the jump of a switch, taken once an
      // escape, cost a quarter of the decoder's time on ASCII-escaped text.
      if (kind != 'u') {
        const char byte = json_string::kShortEscapes[static_cast<unsigned char>(kind)];
        if (byte == 0) return nullptr;
        *o++ = byte;
        continue;
      }
      if (end - p < 4) return nullptr;
      const int unit = HexUnit(p);
      if (unit < 0) return nullptr;
      p += 4;
      char32_t c = static_cast<char32_t>(unit);
      if (c >= 0xD800 && c < 0xDC00) {
        // A high surrogate pairs with a low one right after it; alone (the
        // escape after it, if any, is read on its own) it is U+FFFD.
        const int low = end - p >= 6 && p[0] == '\\' && p[1] == 'u' ? HexUnit(p + 2) : -1;
        if (low >= 0xDC00 && low < 0xE000) {
          c = 0x10000 + ((c - 0xD800) << 10) + static_cast<char32_t>(low - 0xDC00);
          p += 6;
        } else {
          c = 0xFFFD;
        }
      } else if (c >= 0xDC00 && c < 0xE000) {
        c = 0xFFFD;
      }
      o = AppendUtf8(c, o);
    }
  }
  return o;
}

bool IsQuoted(std::string_view literal) {
  return literal.size() >= 2 && literal.front() == '"' && literal.back() == '"';
}

}  // namespace

bool DecodeJsonString(std::string_view literal, std::string& out, const TJsonStringPath& path) {
  if (!IsQuoted(literal)) return false;
  const std::size_t base = out.size();
  out.resize(base + literal.size() - 2 + kVectorSlack);
  const char* const end =
      DecodeContent(literal.data() + 1, literal.data() + literal.size() - 1, out.data() + base, path);
  if (end == nullptr) return false;
  out.resize(static_cast<std::size_t>(end - out.data()));
  return true;
}

std::string_view JsonKernelName() { return UsePlainKernelIfForced(); }

struct TJsonLineReader::TParser {
  ondemand::parser parser;
};

TJsonLineReader::TJsonLineReader(TJsonPath text, TJsonPath id, std::size_t max_line)
    : parser_(std::make_unique<TParser>()),
      text_(std::move(text)),
      id_(std::move(id)),
      max_line_(max_line) {
  UsePlainKernelIfForced();
}

TJsonLineReader::~TJsonLineReader() = default;

namespace {

// The first quote or control byte of data[from, size), as TJsonStringPath's
// FindQuoteOrControl gives it.
std::size_t FindQuoteOrControl(const char* data, std::size_t from, std::size_t size, bool& escaped,
                               const TJsonStringPath& path) {
  if (path.FindQuoteOrControl != nullptr) {
    return from + path.FindQuoteOrControl(data + from, size - from, escaped);
  }
  for (std::size_t at = from; at < size; ++at) {
    const auto byte = static_cast<unsigned char>(data[at]);
    if (byte == '"' || byte < 0x20) return at;
    escaped = escaped || byte == '\\';
  }
  return size;
}

// The closing quote of the string whose content starts at bytes[from]: the
// first quote after an even number of backslashes, as the parser's own
// scan ends a string. Npos when a control byte or the end of `bytes` comes
// first.
std::size_t ClosingQuote(std::string_view bytes, std::size_t from, bool& escaped,
                         const TJsonStringPath& path) {
  for (std::size_t at = from;;) {
    at = FindQuoteOrControl(bytes.data(), at, bytes.size(), escaped, path);
    if (at == bytes.size() || bytes[at] != '"') return std::string_view::npos;
    std::size_t run = at;
    while (run > from && bytes[run - 1] == '\\') --run;
    if ((at - run) % 2 == 0) return at;
    ++at;
  }
}

// A byte that ends a number, true, false or null, or that no such token
// holds: the plain look goes no further than one.
bool EndsPlainValue(char c) {
  return static_cast<unsigned char>(c) <= 0x20 || c == ',' || c == '}' || c == ']' || c == '{' ||
         c == '[' || c == ':' || c == '"' || c == '\\';
}

}  // namespace

void TJsonLineReader::GiveBackBuffers(std::size_t line_size) {
  // What a long line left behind goes back first; nothing returned before
  // points into the parser's own buffers.
  if (padded_.capacity() > kKeptBuffer) std::string().swap(padded_);
  if (decoded_.capacity() > kKeptBuffer) std::string().swap(decoded_);
  if (around_.capacity() > kKeptBuffer) std::string().swap(around_);
  if (parser_->parser.capacity() > kKeptBuffer && line_size <= kKeptBuffer) {
    parser_ = std::make_unique<TParser>();
  }
}

TJsonLine TJsonLineReader::Read(std::string_view line, std::size_t readable) {
  TTextString found;
  if (line.size() <= max_line_ && FindText(line, found)) {
    TJsonLine result;
    if (ReadAround(line, found, result) &&
        simdjson::validate_utf8(line.data() + found.open + 1, found.close - found.open - 1)) {
      return result;
    }
  }
  return ReadParsed(line, readable);
}

bool TJsonLineReader::FindText(std::string_view bytes, TTextString& found) const {
  if (text_.names.size() != 1) return false;
  const std::string_view name = text_.names.front();
  const TJsonStringPath& path = ActiveJsonStringPath();
  const std::size_t n = bytes.size();
  std::size_t at = 0;
  // Blanks but LF, which ends the line.
  const auto skip_blanks = [&] {
    while (at < n && (bytes[at] == ' ' || bytes[at] == '\t' || bytes[at] == '\r')) ++at;
  };
  const auto take = [&](char c) {
    skip_blanks();
    if (at >= n || bytes[at] != c) return false;
    ++at;
    return true;
  };
  if (!take('{')) return false;
  for (;;) {
    skip_blanks();
    if (at >= n || bytes[at] != '"') return false;
    bool key_escaped = false;
    const std::size_t key_close = ClosingQuote(bytes, at + 1, key_escaped, path);
    if (key_close == std::string_view::npos) return false;
    const bool is_text = !key_escaped && bytes.substr(at + 1, key_close - at - 1) == name;
    at = key_close + 1;
    if (!take(':')) return false;
    skip_blanks();
    if (at >= n) return false;
    if (bytes[at] == '"') {
      bool escaped = false;
      const std::size_t close = ClosingQuote(bytes, at + 1, escaped, path);
      if (close == std::string_view::npos) return false;
      if (is_text) {
        found = {.open = at, .close = close, .escaped = escaped};
        return true;
      }
      at = close + 1;
    } else {
      if (is_text || EndsPlainValue(bytes[at])) return false;
      while (at < n && !EndsPlainValue(bytes[at])) ++at;
    }
    if (!take(',')) return false;
  }
}

bool TJsonLineReader::ReadAround(std::string_view line, const TTextString& found,
                                 TJsonLine& result) {
  GiveBackBuffers(line.size());
  // The line with "" in place of the string, padded for the parser; it
  // finds the text there only if it finds the string there in the line,
  // whose bytes elsewhere are the same.
  const std::size_t rest = line.size() - found.close;
  around_.assign(line.data(), found.open + 1);
  around_.append(line.data() + found.close, rest);
  around_.append(kJsonLinePadding, ' ');
  TJsonLine parsed;
  const std::optional<std::string_view> literal = Parse(around_.data(), found.open + 1 + rest, parsed);
  if (!literal || literal->data() != around_.data() + found.open || literal->size() != 2 ||
      parsed.id.data() == literal->data()) {
    return false;  // (an id that is the text string itself is the line's)
  }
  result.id = parsed.id;
  Decode(line.substr(found.open, found.close - found.open + 1), found.escaped, result);
  return true;
}

TJsonLine TJsonLineReader::ReadParsed(std::string_view line, std::size_t readable) {
  TJsonLine result;
  if (line.size() > max_line_) {
    result.error = "a line of " + std::to_string(line.size()) + " bytes, over the limit of " +
                   std::to_string(max_line_);
    return result;
  }
  GiveBackBuffers(line.size());
  const char* data = line.data();
  if (readable < line.size() + kJsonLinePadding) {
    padded_.assign(line);
    padded_.append(kJsonLinePadding, ' ');
    data = padded_.data();
  }
  const std::optional<std::string_view> literal = Parse(data, line.size(), result);
  if (!literal) return result;
  const std::string_view content = literal->substr(1, literal->size() >= 2 ? literal->size() - 2 : 0);
  Decode(*literal, std::memchr(content.data(), '\\', content.size()) != nullptr, result);
  return result;
}

std::optional<std::string_view> TJsonLineReader::Parse(const char* data, std::size_t size,
                                                       TJsonLine& result) {
  ondemand::document document;
  auto error = parser_->parser.iterate(data, size, size + kJsonLinePadding).get(document);
  ondemand::object object;
  if (!error) error = document.get_object().get(object);
  if (error == simdjson::UTF8_ERROR) {
    result.error = "not valid UTF-8";
    return std::nullopt;
  }
  if (error == simdjson::INCORRECT_TYPE) {
    result.error = "not a JSON object";
    return std::nullopt;
  }
  if (error) {
    result.error = "not valid JSON: " + MessageOf(error);
    return std::nullopt;
  }
  // The member at `path`; NO_SUCH_FIELD when a name is missing on the way
  // or leads to something other than an object.
  const auto find = [&](const TJsonPath& path, ondemand::value& value) -> simdjson::error_code {
    auto found = object.find_field_unordered(path.names[0]).get(value);
    for (std::size_t k = 1; !found && k < path.names.size(); ++k) {
      ondemand::json_type type;
      if (const auto typed = value.type().get(type)) return typed;
      if (type != ondemand::json_type::object) return simdjson::NO_SUCH_FIELD;
      found = value.find_field_unordered(path.names[k]).get(value);
    }
    return found;
  };

  ondemand::value id;
  error = find(id_, id);
  if (!error) {
    ondemand::json_type type;
    error = id.type().get(type);
    if (!error) {
      const std::string_view token = TrimEnd(id.raw_json_token());
      bool valid = false;
      if (type == ondemand::json_type::string) {
        std::string scratch;
        valid = DecodeJsonString(token, scratch);
      } else if (type == ondemand::json_type::number) {
        ondemand::number number;
        valid = !id.get_number().get(number);
      }
      if (valid) result.id = token;
      if (!valid) {
        result.error = "the id '" + id_.text + "' is neither a string nor a number";
        return std::nullopt;
      }
    }
  } else if (error == simdjson::NO_SUCH_FIELD) {
    error = simdjson::SUCCESS;
  }
  if (error) {
    result.error = "not valid JSON: " + MessageOf(error);
    return std::nullopt;
  }

  ondemand::value text;
  error = find(text_, text);
  ondemand::json_type type{};
  if (!error) error = text.type().get(type);
  if (error == simdjson::NO_SUCH_FIELD || (!error && type != ondemand::json_type::string)) {
    result.error = "no string field '" + text_.text + "'";
    return std::nullopt;
  }
  if (error) {
    result.error = "not valid JSON: " + MessageOf(error);
    return std::nullopt;
  }
  return TrimEnd(text.raw_json_token());
}

void TJsonLineReader::Decode(std::string_view literal, bool escaped, TJsonLine& result) {
  const std::string_view content = literal.substr(1, literal.size() >= 2 ? literal.size() - 2 : 0);
  if (literal.size() >= 2 && !escaped) {
    result.text = content;  // in the line, or in its padded copy
    return;
  }
  // Into a buffer kept at its size, so that no line pays to clear it.
  if (decoded_.size() < content.size() + kVectorSlack) decoded_.resize(content.size() + kVectorSlack);
  const char* const end = IsQuoted(literal) ? DecodeContent(content.data(), content.data() + content.size(),
                                                            decoded_.data(), ActiveJsonStringPath())
                                            : nullptr;
  if (end == nullptr) {
    result.error = "not valid JSON: a bad escape in the string field '" + text_.text + "'";
    return;
  }
  result.text = std::string_view(decoded_.data(), static_cast<std::size_t>(end - decoded_.data()));
}

bool LooksLikeJsonLines(std::string_view head) {
  if (head.starts_with("\xEF\xBB\xBF")) head.remove_prefix(3);
  for (int k = 0; k < 2; ++k) {
    while (!head.empty() && IsBlank(head.front())) head.remove_prefix(1);
    if (head.empty()) return k > 0;
    const std::size_t lf = head.find('\n');
    std::string_view line = head.substr(0, lf);
    if (!line.starts_with('{')) return false;
    line.remove_prefix(1);
    while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
    if (!line.empty() && line.front() != '"') return false;
    if (lf == std::string_view::npos) return k > 0 || line.size() > 1;
    if (!TrimEnd(line).ends_with('}')) return false;
    head.remove_prefix(lf + 1);
  }
  return true;
}

TDocumentCensus::TDocumentCensus(const TSettings& settings, THandler on_document)
    : reader_(settings.text, settings.id, settings.max_line),
      on_document_(std::move(on_document)),
      number_(settings.first_number),
      offset_(settings.start_offset),
      at_input_start_(settings.start_offset == 0) {}

TDocument TDocumentCensus::Start(std::uint64_t size, unsigned end_size) {
  TDocument document;
  document.line.number = number_++;
  document.line.offset = offset_;
  document.line.size = size;
  document.line.end_size = end_size;
  offset_ += size + end_size;
  return document;
}

bool TDocumentCensus::Count(const TJsonLine& read, bool unchecked, TDocument& document) {
  TUtf8Census census(TUtf8Census::TSettings{.drop_byte_order_mark = true});
  census.Add(read.text);
  census.Finish();
  // The decoded text is ill-formed just where the bytes between the escapes
  // are: each escape gives whole characters.
  if (unchecked && census.IllFormed() != 0) return false;
  document.line.counts = census.Counts();
  document.replaced = census.Replaced();
  counts_.counts += document.line.counts;
  counts_.replaced += document.replaced;
  return true;
}

void TDocumentCensus::Line(std::string_view line, std::size_t readable, std::uint64_t size,
                           unsigned end_size) {
  TDocument document = Start(size, end_size);
  const bool over_limit = size > reader_.MaxLine();
  if (at_input_start_) {
    at_input_start_ = false;
    if (!over_limit && line.starts_with("\xEF\xBB\xBF")) {
      line.remove_prefix(3);
      readable -= 3;
    }
  }
  if (!over_limit && std::all_of(line.begin(), line.end(), IsBlank)) return;
  std::string too_long;
  TJsonLine read;
  if (over_limit) {
    too_long = "a line of " + std::to_string(size) + " bytes, over the limit of " +
               std::to_string(reader_.MaxLine()) + " bytes";
    document.error = too_long;
  } else {
    read = reader_.Read(line, readable);
    document.error = read.error;
  }
  document.id = read.id;  // known also for some lines that are no document
  if (document.error.empty()) Count(read, false, document);
  on_document_(document);
}

bool TDocumentCensus::LineByText(std::string_view& bytes) {
  TJsonLineReader::TTextString found;
  if (at_input_start_ || !reader_.FindText(bytes, found)) return false;
  const void* lf = std::memchr(bytes.data() + found.close, '\n', bytes.size() - found.close);
  if (lf == nullptr) return false;
  const auto size = static_cast<std::size_t>(static_cast<const char*>(lf) - bytes.data());
  const std::string_view line = bytes.substr(0, size);
  TJsonLine read;
  if (size > reader_.MaxLine() || !reader_.ReadAround(line, found, read)) return false;
  TDocument document = Start(size, 1);
  document.id = read.id;
  // The content was not checked for UTF-8: its census tells, and where it
  // is not (or a bad escape leaves it uncounted), the parser says what the
  // line is.
  if (!read.error.empty() || !Count(read, true, document)) {
    read = reader_.ReadParsed(line, bytes.size());
    document.error = read.error;
    document.id = read.id;
    if (document.error.empty()) Count(read, false, document);
  }
  on_document_(document);
  bytes.remove_prefix(size + 1);
  return true;
}

void TDocumentCensus::Add(std::string_view bytes) {
  while (!bytes.empty()) {
    if (pending_size_ == 0 && LineByText(bytes)) continue;
    const void* found = std::memchr(bytes.data(), '\n', bytes.size());
    const std::size_t lf = found ? static_cast<std::size_t>(static_cast<const char*>(found) -
                                                            bytes.data())
                                 : bytes.size();
    const std::uint64_t size = pending_size_ + lf;
    if (found && pending_size_ == 0) {
      Line(bytes.substr(0, lf), bytes.size(), size, 1);
    } else {
      // The line spans pieces: kept until its end, unless it is too long.
      if (size <= reader_.MaxLine()) {
        pending_.append(bytes.substr(0, lf));
      } else {
        std::string().swap(pending_);
      }
      pending_size_ = size;
      if (!found) return;
      Line(pending_, pending_.size(), size, 1);
      pending_.clear();
      pending_size_ = 0;
    }
    bytes.remove_prefix(lf + 1);
  }
}

void TDocumentCensus::Finish() {
  if (pending_size_ == 0) return;
  Line(pending_, pending_.size(), pending_size_, 0);
  pending_.clear();
  pending_size_ = 0;
}

}  // namespace ruseng
