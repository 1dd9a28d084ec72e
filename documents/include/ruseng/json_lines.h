// Documents in JSON Lines: one JSON object a line, whose text is one string
// member (and whose id another). The reader of a line, the decoder of a JSON
// string, and the census of a stream of lines, one record per document.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ruseng/census.h"
#include "ruseng/input_census.h"
#include "ruseng/record_census.h"

namespace ruseng {

// A member of an object, or of objects inside it: "meta.body" is the member
// "body" of the member "meta". Nothing for an empty name or an empty part.
struct TJsonPath {
  std::vector<std::string> names;
  std::string text;  // as given, for messages

  static std::optional<TJsonPath> Parse(std::string_view dotted);
};

// One way for the JSON string decoder to go through a string. Every path
// decodes exactly as the plain one for every input.
struct TJsonStringPath {
  std::string_view name;  // "scalar", "avx2" or "avx512"
  // Decodes a prefix of the string's content `data` (`size` bytes, without
  // the closing quote) made of plain bytes and the escapes it takes, writing
  // its UTF-8 to `out` (`written` bytes; `out` has room for `size` + 64) and
  // returns the prefix's length; the plain decoder goes on from there. Null
  // on the scalar path, which decodes all.
  std::size_t (*DecodeBlocks)(const char* data, std::size_t size, char* out,
                              std::size_t& written);
  // The place of the first quote or control byte (below 0x20) of
  // data[0, size), or `size`; sets `escaped` when a backslash comes before
  // it. Null on the scalar path, which looks at one byte at a time.
  std::size_t (*FindQuoteOrControl)(const char* data, std::size_t size, bool& escaped);
};

// The paths this CPU can run, the scalar one first and the fastest last.
std::span<const TJsonStringPath> SupportedJsonStringPaths();

// The path DecodeJsonString takes, chosen on first use: the one named like
// the census kernel (ActiveKernel(), which honours RUSENG_KERNEL), the AVX2
// one under an AVX-512 kernel on a CPU without VBMI2, otherwise the scalar
// one.
const TJsonStringPath& ActiveJsonStringPath();

// Decodes the JSON string literal `literal` (its quotes included) to UTF-8,
// appending it to `out`. Every JSON escape is decoded, \uXXXX with surrogate
// pairs; a lone surrogate becomes U+FFFD, one character with no Windows-1251
// form. False, with `out` unspecified, for an escape JSON does not have or
// a literal without its quotes. The bytes between the escapes are taken as
// they stand (the caller's parser has checked that they are UTF-8 without
// control characters).
bool DecodeJsonString(std::string_view literal, std::string& out);
// The same along `path`, one of SupportedJsonStringPaths().
bool DecodeJsonString(std::string_view literal, std::string& out, const TJsonStringPath& path);

// What one line of JSON Lines holds.
struct TJsonLine {
  // The text member decoded to UTF-8; valid until the next Read.
  std::string_view text;
  // The id as written in the line: a JSON string (with its quotes and
  // escapes) or number. Empty when the object has no such member, or when
  // the line is no object; given when only the text is wrong.
  std::string_view id;
  // Why the line is not a document (then text and id mean nothing); empty
  // when it is.
  std::string error;
};

// How many bytes past a line the reader may look at without copying it.
inline constexpr std::size_t kJsonLinePadding = 64;

// The name of the JSON parser's kernel in use ("haswell", "icelake",
// "fallback", ...): the one its own run-time check chose, or the plain one
// when RUSENG_KERNEL=scalar.
std::string_view JsonKernelName();

// Reads lines of JSON Lines, each a JSON object, for the string member
// `text` and the member `id`. Keeps its parser's buffers from one line to
// the next (they grow to the longest line read, up to `max_line` bytes).
class TJsonLineReader {
 public:
  TJsonLineReader(TJsonPath text, TJsonPath id, std::size_t max_line);
  ~TJsonLineReader();
  TJsonLineReader(const TJsonLineReader&) = delete;
  TJsonLineReader& operator=(const TJsonLineReader&) = delete;

  // Reads `line` (without its LF; a CR before it is whitespace). `readable`
  // bytes from line.data() may be read: where fewer than line.size() +
  // kJsonLinePadding, the line is copied first. Errors: not valid UTF-8,
  // not JSON, not an object, no string member `text`, an id neither string
  // nor number, a line longer than `max_line`.
  //
  // A line whose text member is a string of the object itself, after
  // members that are strings or plain values, is parsed without the string:
  // its content is checked here (UTF-8, no control byte), and the rest of
  // the line parsed with an empty string in its place; any other line, or
  // one where the two do not agree, is read by ReadParsed. Both give the
  // same for every line.
  TJsonLine Read(std::string_view line, std::size_t readable);
  // The same, the whole line parsed.
  TJsonLine ReadParsed(std::string_view line, std::size_t readable);

  std::size_t MaxLine() const { return max_line_; }

 private:
  friend class TDocumentCensus;
  // The text string of a line as a plain look finds it: the places of its
  // quotes, and whether a backslash is between them.
  struct TTextString {
    std::size_t open = 0, close = 0;
    bool escaped = false;
  };
  // The text string of the line that `bytes` start with, looked for no
  // further than the first control byte; false when the look cannot tell.
  bool FindText(std::string_view bytes, TTextString& found) const;
  // Reads `line` whose text string is `found`, all but the string's content
  // parsed; the content is not checked for UTF-8. False when the parser
  // does not take the line as the look did; then ReadParsed reads it.
  bool ReadAround(std::string_view line, const TTextString& found, TJsonLine& result);
  // Parses the line at `data` (with its padding) for the id and the text's
  // literal, which it returns; nothing, with result.error set, when the
  // line is no document.
  std::optional<std::string_view> Parse(const char* data, std::size_t size, TJsonLine& result);
  // Sets result.text to the decoded content of `literal`, or result.error.
  void Decode(std::string_view literal, bool escaped, TJsonLine& result);
  // Gives back the buffers a long line left, before reading one of
  // `line_size` bytes.
  void GiveBackBuffers(std::size_t line_size);

  struct TParser;
  std::unique_ptr<TParser> parser_;
  TJsonPath text_, id_;
  std::size_t max_line_;
  std::string padded_;   // a line copied with its padding
  std::string decoded_;  // the text, when it holds escapes
  std::string around_;   // a line without its text string's content
};

// A document of an input: its line, and its text counted.
struct TDocument {
  // The line: number (from 1, blank lines too), offset, size without its
  // LF, end_size (1, or 0 for a last line without). `counts` are those of
  // the text, counted as the UTF-8 census counts the same bytes in a file.
  TRecord line;
  std::uint64_t replaced = 0;  // of the text's characters, became "?"
  std::string_view id;         // as TJsonLine's; valid during the handler
  std::string_view error;      // why the line is not a document; empty when it is
};

// True when `head`, the first bytes of an input, reads as JSON Lines: its
// first line (after a byte order mark and blanks) starts with an object's
// first member and, when `head` holds it whole, ends the object; so does the
// second, when `head` holds it whole.
bool LooksLikeJsonLines(std::string_view head);

// Reads JSON Lines as they arrive in pieces cut anywhere, hands on each
// document, or the error of its line, once its LF is read, and sums the
// texts' counts. Blank lines are skipped (but numbered). A line longer than
// the reader's limit is an error of that line, its bytes not kept. A byte
// order mark at the start of the input is left out.
class TDocumentCensus {
 public:
  struct TSettings {
    TJsonPath text;
    TJsonPath id;
    std::size_t max_line = std::size_t{16} << 20;
    // Where the bytes start in the input: 0, or the start of a line.
    std::uint64_t start_offset = 0;
    std::uint64_t first_number = 1;  // of the first line in the bytes
  };
  using THandler = std::function<void(const TDocument&)>;

  TDocumentCensus(const TSettings& settings, THandler on_document);

  void Add(std::string_view bytes);
  // Ends the input: the last line, if it has no LF of its own.
  void Finish();
  // The sum of the texts' counts.
  TInputCounts Result() const { return counts_; }

 private:
  // A line of `size` bytes has ended; `line` holds them unless it is over the
  // limit.
  void Line(std::string_view line, std::size_t readable, std::uint64_t size, unsigned end_size);
  // Reads a line that starts `bytes` from its text string on, when it ends
  // in them: the LF is only looked for past the string. False when the
  // line is to be cut at its LF first.
  bool LineByText(std::string_view& bytes);
  // The next line's document, of `size` bytes and an end of `end_size`.
  TDocument Start(std::uint64_t size, unsigned end_size);
  // Counts the text of `read` into `document` and the sums; when
  // `unchecked` and the text is not UTF-8, counts nothing and gives false.
  bool Count(const TJsonLine& read, bool unchecked, TDocument& document);

  TJsonLineReader reader_;
  THandler on_document_;
  std::uint64_t number_;
  std::uint64_t offset_;      // of the line under way
  std::string pending_;             // its bytes so far, when it spans pieces
  std::uint64_t pending_size_ = 0;  // their number, kept or not
  bool at_input_start_;
  TInputCounts counts_;
};

}  // namespace ruseng
