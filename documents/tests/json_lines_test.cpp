/*
 * Tests the reading of JSON lines, mostly by getting one answer in two ways and comparing them.
 * Read is held against ReadParsed on the same line, the document census against a UTF-8 census of
 * the parsed text, each vector path against the scalar one, and input cut into pieces against the
 * same input whole. Fixed rows with expected values anchor these comparisons, so that an error
 * shared by both sides can still show. Random cases come from seeded generators and repeat exactly
 * from run to run.
 */
#include "ruseng/json_lines.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ruseng/utf8_census.h"

namespace ruseng {
namespace {

using namespace std::string_literals;

// Dereferences the parse result unchecked, so it takes only well-formed paths; malformed ones are
// passed to TJsonPath::Parse directly, as NestedPaths does.
TJsonPath PathOf(std::string_view dotted) { return *TJsonPath::Parse(dotted); }

// One line and what reading it must give. When text is set, text and id must match exactly and the
// error must be empty; otherwise only the error is checked against the row.
struct TReadCase {
  const char* name;
  std::string line;
  std::optional<std::string> text;  // nothing: an error that holds `error`
  // The id as its bytes stand in the line, so a string keeps its quotes and escapes: "b" is
  // expected with both quotes. Empty when the line has no id.
  std::string id = {};
  // A part of the message, not the whole of it, so wording around it may change without breaking
  // the row.
  std::string error = {};
};

// The lines are mostly raw literals, so their backslashes reach the reader undecoded, while the
// expected texts are ordinary literals holding the decoded bytes. NulInside needs the s suffix:
// built from a plain literal, the string would end at its NUL and expect only "a".
std::vector<TReadCase> ReadRows() {
  return {
      {"Plain", R"({"id":1,"text":"ab вг"})", "ab вг", "1"},
      {"RawTypography", R"({"text":"ё « » — №"})", "ё « » — №"},
      {"ShortEscapes", R"({"text":"\"\\\/\b\f\n\r\t"})", "\"\\/\b\f\n\r\t"},
      {"BasicPlane", R"({"text":"\u0444\u0401\u00AB"})", "фЁ«"},
      {"SurrogatePair", R"({"text":"\ud83d\ude00!"})", "\xF0\x9F\x98\x80!"},
      // Each lone surrogate is one U+FFFD; the escape after a lone high
      // half is read on its own.
      {"LoneHigh", R"({"text":"a\ud800b"})", "a\uFFFDb"},
      {"LoneLow", R"({"text":"a\udc00"})", "a\uFFFD"},
      {"HighThenNotLow", R"({"text":"\ud800\u0041"})", "\uFFFDA"},
      {"HighThenHigh", R"({"text":"\ud800\ud83d\ude00"})", "\uFFFD\xF0\x9F\x98\x80"},
      {"NulInside", R"({"text":"a\u0000b"})", "a\0b"s},
      {"Empty", R"({"text":""})", ""},
      {"CrLfEnd", "{\"text\":\"x\"}\r", "x"},
      {"IdAfterText", R"({"text":"x","id":"b"})", "x", R"("b")"},
      {"IdAsWritten", R"({"id" : "a\u0444"  ,"text":"x"})", "x", R"("a\u0444")"},
      {"IdNumber", R"({"id":-1.5e3,"text":"x"})", "x", "-1.5e3"},
      {"NoId", R"({"url":"u","text":"x"})", "x", ""},
      {"OtherMembersSkipped", R"({"a":{"text":"no"},"b":[1,{"c":2}],"text":"yes"})", "yes"},
      {"NotAnObject", R"([{"text":"x"}])", std::nullopt, "", "not a JSON object"},
      {"AString", R"("text")", std::nullopt, "", "not a JSON object"},
      {"Missing", R"({"body":"x"})", std::nullopt, "", "no string field 'text'"},
      {"NotAString", R"({"text":5})", std::nullopt, "", "no string field 'text'"},
      {"Null", R"({"text":null})", std::nullopt, "", "no string field 'text'"},
      {"TruncatedString", R"({"text":"ab)", std::nullopt, "", "not valid JSON"},
      {"TruncatedObject", R"({"id":1,"text":"ab")", std::nullopt, "", "not valid JSON"},
      {"TrailingBytes", R"({"text":"ab"} x)", std::nullopt, "", "not valid JSON"},
      {"BadEscape", R"({"text":"a\x"})", std::nullopt, "", "not valid JSON"},
      {"ShortUnicodeEscape", R"({"text":"a\u04"})", std::nullopt, "", "not valid JSON"},
      {"NotUtf8", "{\"text\":\"\xFF\"}", std::nullopt, "", "not valid UTF-8"},
      {"IdObject", R"({"id":{"x":1},"text":"x"})", std::nullopt, "", "neither a string nor"},
      {"IdBadNumber", R"({"id":12abc,"text":"x"})", std::nullopt, "", "neither a string nor"},
      {"IdBadEscape", R"({"id":"\q","text":"x"})", std::nullopt, "", "neither a string nor"},
  };
}

class ReadCases : public testing::TestWithParam<TReadCase> {};

// Reads each row through Read and ReadParsed, which must agree on text, id and error even for bad
// lines, and then holds the result to the row.
TEST_P(ReadCases, DecodesTheFieldOrFails) {
  const TReadCase& c = GetParam();
  TJsonLineReader reader(PathOf("text"), PathOf("id"), 1 << 20);
  // In place with room to look past the line, and copied without.
  std::string roomy = c.line + std::string(kJsonLinePadding, 'x');
  // The second argument of Read says how many bytes may be read from the start of the line. The
  // first pass allows the padding of 'x' bytes after it, the second ends exactly with the line;
  // the result must not depend on which.
  for (const std::size_t readable : {roomy.size(), c.line.size()}) {
    const std::string_view line = std::string_view(roomy).substr(0, c.line.size());
    const TJsonLine read = reader.Read(line, readable);
    const std::string text(read.text), id(read.id), error(read.error);
    const TJsonLine parsed = reader.ReadParsed(line, readable);
    EXPECT_EQ(text, parsed.text);
    EXPECT_EQ(id, parsed.id);
    EXPECT_EQ(error, parsed.error);
    if (c.text) {
      EXPECT_EQ(read.error, "");
      EXPECT_EQ(read.text, *c.text);
      EXPECT_EQ(read.id, c.id);
    } else {
      // Prints the actual message on failure, as the comparison with npos alone would not show it.
      EXPECT_NE(read.error.find(c.error), std::string::npos) << read.error;
    }
  }
}

// Names each case after its row. GoogleTest needs these names unique and made of letters, digits
// or underscores, so a new row needs such a name too.
INSTANTIATE_TEST_SUITE_P(Rows, ReadCases, testing::ValuesIn(ReadRows()),
                         [](const auto& row) { return std::string(row.param.name); });

// The member "text" at the top level is a decoy: only the members inside "meta" may answer a
// dotted path.
TEST(JsonLineReader, NestedPaths) {
  TJsonLineReader reader(PathOf("meta.body"), PathOf("meta.id"), 1 << 20);
  const std::string line = R"({"x":1,"meta":{"id":7,"q":[1,2],"body":"вг"},"text":"no"})";
  TJsonLine read = reader.Read(line, line.size());
  EXPECT_EQ(read.error, "");
  EXPECT_EQ(read.text, "вг");
  EXPECT_EQ(read.id, "7");
  // Here "meta" is a string, so the path cannot go down into it. The message names the whole
  // dotted path, not the part that failed.
  const std::string flat = R"({"meta":"body","text":"no"})";
  read = reader.Read(flat, flat.size());
  EXPECT_EQ(read.error, "no string field 'meta.body'");
  EXPECT_FALSE(TJsonPath::Parse("meta."));
  EXPECT_FALSE(TJsonPath::Parse(""));
  EXPECT_FALSE(TJsonPath::Parse(".body"));
}

// The limit applies to the whole line, not to the text: the first line has 10 characters of text
// but 21 bytes, over 16, and the second has 13 bytes. The same reader must go on working after a
// refusal.
TEST(JsonLineReader, LineOverTheLimitIsRefused) {
  TJsonLineReader reader(PathOf("text"), PathOf("id"), 16);
  const std::string line = R"({"text":"0123456789"})";
  EXPECT_NE(reader.Read(line, line.size()).error.find("over the limit of 16"), std::string::npos);
  const std::string short_line = R"({"text":"01"})";
  EXPECT_EQ(reader.Read(short_line, short_line.size()).text, "01");
}

// Lines that the plain look for the text string takes, or stops on, or
// takes wrongly: each read as the parser reads the whole line, by the reader
// and by the census of a stream (which leaves the string's UTF-8 to its own
// census).
std::vector<std::string> AroundTheTextLines() {
  // Covers repeated members, an escaped key, ill-formed UTF-8, broken syntax before and after the
  // text, and odd spacing. Some literals are split, as in "\x01" "b", because a hex escape takes
  // every hex digit that follows and would swallow the b.
  std::vector<std::string> lines = {
      R"({"text":"a","id":1,"text":"b"})",
      R"({"text":"a","id":1,"text":""})",
      R"({"id":1,"text":"a","text":"b"})",
      R"({"te\u0078t":"a","text":"b"})",
      R"({"text":"a\\"})",
      R"({"text":"a\\\"b\\\\"})",
      R"({"text":"a\"b","id":"\"\\"})",
      "{\"text\":\"a\tb\"}",
      "{\"text\":\"a\x01" "b\"}",
      "{\"text\":\"\xD0\"}",
      "{\"text\":\"\xD0\\u0444\"}",
      "{\"text\":\"\\u0444\x84\"}",
      "{\"text\":\"\xED\xA0\x80\"}",
      "{\"text\":\"\xC0\xAF\"}",
      "{\"text\":\"\xFF\\x\"}",
      "{\"text\":\"\\x\"}",
      "{\"id\":\"\xFF\",\"text\":\"a\"}",
      "{\"id\":tru\"e\",\"text\":\"a\"}",
      "{\"id\":1 2,\"text\":\"a\"}",
      "{\"id\":nul,\"text\":\"a\"}",
      "{\"id\":\\\"1,\"text\":\"a\"}",
      "{\"id\":1,\"text\":\"a\"} x",
      "{\"id\":1,\"text\":\"a\"}}",
      "{\"id\":1,\"text\":\"a\"",
      "{\"id\":1,\"text\":\"a",
      "{\"text\":\"a\" , \"id\" : 2 }",
      "  {\"text\":\"a\"}\r",
      "{\"url\":\"http:\\/\\/x\",\"text\":\"a\",\"meta\":{\"k\":[1,2]}}",
      "{\"text\":\"a\",\"id\":{}}",
      "{\"text\":5,\"text\":\"a\"}",
      "{\"a\":[1,\"text\"],\"text\":\"b\"}",
      "{\"text\":\"\\ud800\\ude00\\ud800\"}",
      "{\"text\":\"\xEF\xBB\xBF" "ab\"}",
      "{\"text\":\"\",\"id\":\"\"}",
      "{\"text\"\"a\"}",
      "{\"text\":\"a\"\"id\":1}",
  };
  // Long strings that cannot fit in one 64-byte vector: 40 escapes with a space make 280 bytes,
  // and 35 backslash pairs alternating with 35 letters make 105.
  std::string escaped, slashes;
  for (int k = 0; k < 40; ++k) escaped += "\\u0444 ";
  for (int k = 0; k < 70; ++k) slashes += k % 2 ? "a" : "\\\\";
  lines.push_back("{\"id\":7,\"text\":\"" + escaped + "\"}");
  // After the complete backslash pairs comes one escaped quote and then the closing one, so the
  // end is found only if backslashes are paired correctly all along.
  lines.push_back("{\"id\":7,\"text\":\"" + slashes + "\\\"\"}");
  // Ends in a lone UTF-8 lead byte, so the string turns ill-formed only after 280 good bytes.
  lines.push_back("{\"id\":7,\"text\":\"" + escaped + "\xD1\"}");
  return lines;
}

// ReadParsed gives the expected result for each line, run on a reader of its own so that the two
// calls share no state. The same line then goes through a document census, whose error, id and
// counts must match as well.
TEST(JsonLineReader, ReadsAroundTheTextAsTheWholeLineParsed) {
  TJsonLineReader reader(PathOf("text"), PathOf("id"), 1 << 20);
  TJsonLineReader parser(PathOf("text"), PathOf("id"), 1 << 20);
  for (const std::string& line : AroundTheTextLines()) {
    const TJsonLine read = reader.Read(line, line.size());
    const TJsonLine parsed = parser.ReadParsed(line, line.size());
    EXPECT_EQ(read.error, parsed.error) << line;
    EXPECT_EQ(read.id, parsed.id) << line;
    EXPECT_EQ(read.text, parsed.text) << line;

    std::vector<std::pair<std::string, std::string>> seen;  // error, id
    TCounts counts;
    TDocumentCensus census({.text = PathOf("text"), .id = PathOf("id")}, [&](const TDocument& d) {
      seen.emplace_back(d.error, d.id);
      counts = d.line.counts;
    });
    // After a first line, which the reading of a stream does not look around.
    census.Add("\n" + line + "\n");
    census.Finish();
    const bool blank = line.find_first_not_of(" \r") == std::string::npos;
    ASSERT_EQ(seen.size(), blank ? 0u : 1u) << line;
    EXPECT_EQ(seen[0].first, parsed.error) << line;
    EXPECT_EQ(seen[0].second, parsed.id) << line;
    // The expected counts come from the parsed text fed to a plain UTF-8 census. It drops a
    // leading byte order mark, as one of the lines starts its text with one.
    TUtf8Census expected(TUtf8Census::TSettings{.drop_byte_order_mark = true});
    // A line with an error must count as an empty text, even when part of its string could be
    // decoded.
    expected.Add(parsed.error.empty() ? parsed.text : "");
    expected.Finish();
    EXPECT_EQ(counts, expected.Counts()) << line;
  }
}

// With one path for both, the text comes decoded and without quotes, while the id is still the
// literal as written.
TEST(JsonLineReader, IdThatIsTheTextIsTheWholeString) {
  TJsonLineReader reader(PathOf("text"), PathOf("text"), 1 << 20);
  const std::string line = R"({"text":"ab"})";
  const TJsonLine read = reader.Read(line, line.size());
  EXPECT_EQ(read.text, "ab");
  EXPECT_EQ(read.id, R"("ab")");
}

// Every path finds the first quote or control byte as the scalar one, and
// sees the backslashes before it, wherever they lie in a vector.
TEST(JsonStringPaths, FindQuoteOrControlAsTheScalarOne) {
  const auto paths = SupportedJsonStringPaths();
  // Four entries stop the search: the quote, tab, line feed and 0x1F. The space, 0x7F and the high
  // bytes sit just past the edges of the stop range or would look negative as signed chars, and
  // must not stop it.
  const char alphabet[] = {'a', 'a', 'a', 'a', '\\', '"', '\t', '\n', ' ', '\x1F', '\x7F', '\x80', '\xD0', '\xFF'};
  std::uint32_t state = 7;
  // A linear congruential generator that wraps modulo 2^32, which is well defined for an unsigned
  // type.
  const auto next = [&] { return state = state * 1664525u + 1013904223u; };
  for (int k = 0; k < 4000; ++k) {
    std::string bytes(next() % 200, 'a');
    // Mostly plain, so that the stop often lies far in.
    for (char& c : bytes) {
      // The shift matters: a draw whose low four bits are zero is always followed by one whose low
      // four bits are 15, hence odd. Taken modulo the 14 entries without the shift, it would reach
      // only those at odd indexes.
      if (next() % 16 == 0) c = alphabet[(next() >> 8) % std::size(alphabet)];
    }
    bool expected_escaped = false;
    std::size_t expected = 0;
    // The cast keeps bytes from 0x80 up from comparing as negative, and so below 0x20, where char
    // is signed. A backslash does not shield the quote after it: for a\" the search stops at 2
    // with the escaped flag set. With no stop, the result is the size.
    while (expected < bytes.size() && bytes[expected] != '"' &&
           static_cast<unsigned char>(bytes[expected]) >= 0x20) {
      expected_escaped = expected_escaped || bytes[expected] == '\\';
      ++expected;
    }
    for (const TJsonStringPath& path : paths) {
      // A path may come without this function; there is then nothing to compare.
      if (path.FindQuoteOrControl == nullptr) continue;
      bool escaped = false;
      ASSERT_EQ(path.FindQuoteOrControl(bytes.data(), bytes.size(), escaped), expected)
          << path.name << " " << bytes;
      ASSERT_EQ(escaped, expected_escaped) << path.name << " " << bytes;
    }
  }
}

// The text counts as the UTF-8 census counts the same bytes in a file:
// a line break as CR LF, "?" for a character with no Windows-1251 form.
TEST(DocumentCensus, CountsTheDecodedText) {
  // The counts of one decoded text, and how many of its characters were replaced by "?".
  struct TRow {
    std::string line;
    TCounts counts;
    std::uint64_t replaced;
  };
  // In the first row, a and b count as eng, U+0444 as rus, U+0401 as znak rather than rus, the
  // digit as mathz and the space as probel. The lone surrogate becomes U+FFFD, which has no
  // Windows-1251 form, so it adds one znak and one replacement.
  const TRow rows[] = {
      {R"({"text":"ab\u0444\u0401 1"})", {.eng = 2, .rus = 1, .znak = 1, .mathz = 1, .probel = 1}, 0},
      {R"({"text":"a\nb"})", {.eng = 2, .probel = 2}, 0},
      {R"({"text":"a\ud800b"})", {.eng = 2, .znak = 1}, 1},
      {R"({"text":"a\u0000b"})", {.eng = 2, .probel = 1}, 0},
      // A byte order mark that starts the text is dropped, as from a file.
      {R"({"text":"\ufeffab"})", {.eng = 2}, 0},
  };
  for (const TRow& row : rows) {
    std::vector<TDocument> seen;
    TDocumentCensus census({.text = PathOf("text"), .id = PathOf("id")},
                           [&](const TDocument& d) { seen.push_back(d); });
    census.Add(row.line);
    // The rows have no line feed, so the line ends, and its document is reported, only when the
    // input is finished.
    census.Finish();
    ASSERT_EQ(seen.size(), 1u) << row.line;
    EXPECT_EQ(seen[0].error, "") << row.line;
    EXPECT_EQ(seen[0].line.counts, row.counts) << row.line;
    EXPECT_EQ(seen[0].replaced, row.replaced) << row.line;
    // With a single document, the total of the census must equal that document's counts.
    EXPECT_EQ(census.Result().counts, row.counts);
  }
}

// A document copied into owned strings, so that it outlives the callback, with equality over every
// field so that whole lists can be compared.
struct TSeen {
  std::uint64_t number, offset, size;
  unsigned end_size;
  TCounts counts;
  std::string id, error;
  friend bool operator==(const TSeen&, const TSeen&) = default;
};

// Feeds the pieces in order to one census and gathers its documents. The cuts carry no meaning: a
// line may run across several pieces, and an empty piece is allowed.
std::vector<TSeen> DocumentsOf(const std::vector<std::string_view>& pieces, std::size_t max_line) {
  std::vector<TSeen> seen;
  TDocumentCensus census(
      {.text = PathOf("text"), .id = PathOf("id"), .max_line = max_line},
      [&](const TDocument& d) {
        seen.push_back({d.line.number, d.line.offset, d.line.size, d.line.end_size,
                        d.line.counts, std::string(d.id), std::string(d.error)});
      });
  for (const std::string_view piece : pieces) census.Add(piece);
  census.Finish();
  return seen;
}

// A BOM, CR LF, a blank line, bad lines among good ones, a line over the
// limit, and a last line without its LF: cut anywhere, the same documents.
TEST(DocumentCensus, PiecesCutAnywhereGiveTheSameDocuments) {
  const std::string input =
      "\xEF\xBB\xBF{\"id\":1,\"text\":\"вг\"}\r\n"
      "\n"
      "{\"id\":2,\"body\":\"x\"}\n"
      "{\"id\":3,\"text\":\"" + std::string(60, 'a') + "\"}\n"
      "not json\n"
      "{\"id\":\"5\",\"text\":\"\\u0444 \\ud83d\\ude00\"}";
  const std::vector<TSeen> whole = DocumentsOf({input}, 48);
  ASSERT_EQ(whole.size(), 5u);
  // The size of 26 is 3 bytes of byte order mark, 22 of JSON and the CR; the line feed is apart,
  // as the end size of 1.
  EXPECT_EQ(whole[0], (TSeen{1, 0, 26, 1, {.rus = 2}, "1", ""}));
  EXPECT_EQ(whole[1].number, 3u);
  EXPECT_EQ(whole[1].error, "no string field 'text'");
  EXPECT_EQ(whole[2].number, 4u);
  // The size told is that of the whole line: 60 letters and 18 bytes of JSON around them. The
  // refusal does not stop the lines after it from being read.
  EXPECT_EQ(whole[2].error, "a line of 78 bytes, over the limit of 48 bytes");
  EXPECT_EQ(whole[3].error, "not a JSON object");
  // The last line has no line feed, so its end size is 0 and it starts 39 bytes before the end of
  // the input. The emoji counts as one znak, not as one for each half of its surrogate pair.
  EXPECT_EQ(whole[4], (TSeen{6, input.size() - 39, 39, 0, {.rus = 1, .znak = 1, .probel = 1},
                             "\"5\"", ""}))
      << whole[4].error;
  // Tries each offset as the first cut, including inside the byte order mark, between CR and LF
  // and inside an escape. The second cut starts at the first, giving an empty middle piece, and
  // moves on by 7.
  for (std::size_t a = 0; a <= input.size(); ++a) {
    for (std::size_t b = a; b <= input.size(); b += 7) {
      const std::string_view all(input);
      ASSERT_EQ(DocumentsOf({all.substr(0, a), all.substr(a, b - a), all.substr(b)}, 48), whole)
          << a << " " << b;
    }
  }
}

// The head may end in the middle of a line, so a cut first line still passes, but a second line of
// plain text turns the answer to false.
TEST(LooksLikeJsonLines, Heads) {
  struct TRow {
    std::string head;
    bool expected;
  };
  const TRow rows[] = {
      {"{\"id\":1}\n{\"id\":2}\n", true},
      {"\xEF\xBB\xBF  {\"text\":\"x\"}\r\n", true},
      {"{\"text\":\"a long first line cut by the head", true},
      {"{\"id\":1}\nplain text\n", false},
      {"{}\n", false},  // no member: not a corpus line
      {"{ int main() }\n", false},
      {"plain text {\"a\":1}\n", false},
      {"", false},
      {"[1,2]\n", false},
  };
  for (const TRow& row : rows) EXPECT_EQ(LooksLikeJsonLines(row.head), row.expected) << row.head;
}

// Decoding adds to what the string already holds. The refused literals lack a closing quote: a
// single quote cannot be both the opening and the closing one, and in the last literal the final
// quote is escaped.
TEST(DecodeJsonString, AppendsAndRefusesLiteralsWithoutQuotes) {
  std::string out = "x";
  EXPECT_TRUE(DecodeJsonString(R"("a\u0444")", out));
  EXPECT_EQ(out, "xaф");
  EXPECT_FALSE(DecodeJsonString(R"("a)", out));
  EXPECT_FALSE(DecodeJsonString(R"(")", out));
  EXPECT_FALSE(DecodeJsonString(R"("a\")", out));
}

// Every path decodes as the scalar one: each escape, good or bad, after
// plain runs of every length up to two vectors and a half, so that it lies
// before, across and after the ends of 32- and 64-byte vectors; then
// strings of pieces drawn at random.
TEST(DecodeJsonString, EveryPathDecodesAsTheScalarOne) {
  // The order matters: the random strings below take the entries at indexes 3 to 5 most often.
  // Among the rest, U+007F, U+0080, U+07FF and U+0800 lie on both sides of the points where UTF-8
  // grows by a byte, and the lone backslash escapes whatever is put after it.
  const std::string_view pieces[] = {
      "a", "ф", " ", "\\u0444", "\\u0401", "\\u00AB", "\\u2014", "\\u0041", "\\u007f",
      "\\u0080", "\\u07FF", "\\u0800", "\\uFFFF", "\\u0000", "\\n", "\\t", "\\\"", "\\/",
      "\\b", "\\f", "\\r", "\\\\", "\\\\u0041", "\\\\\\\\", "\\ud83d\\ude00", "\\ud800",
      "\\udc00", "\\ud800\\u0041", "\\x", "\\u12G4", "\\u04", "\\", "\\U0041", "\\u", "\\\x80",
      "\\u04af", "\\u07Ff", "\\u0g44", "\\u08\\u0444"};
  const auto paths = SupportedJsonStringPaths();
  // The first path is the reference for the others, so the test stops here if it is not the scalar
  // one.
  ASSERT_EQ(paths.front().name, "scalar");
  // Starts from "kept" to check that each path appends after existing bytes. An ASSERT in here
  // leaves only the lambda, so the loops outside go on to the next literal.
  const auto expect_same = [&](const std::string& literal) {
    std::string expected = "kept";
    const bool decoded = DecodeJsonString(literal, expected, paths.front());
    for (const TJsonStringPath& path : paths.subspan(1)) {
      std::string out = "kept";
      ASSERT_EQ(DecodeJsonString(literal, out, path), decoded) << path.name << " " << literal;
      // After a refusal the output is not compared, so paths may differ in what they leave there.
      if (decoded) {
        ASSERT_EQ(out, expected) << path.name << " " << literal;
      }
    }
  };
  for (const std::string_view piece : pieces) {
    for (std::size_t before = 0; before <= 160; ++before) {
      // One more byte than the plain run, as the first becomes the opening quote; the piece then
      // starts at offset before + 1.
      std::string literal(before + 1, 'x');
      literal[0] = '"';
      literal.append(piece);
      // This call works on a copy, so the next can still extend the literal itself. The piece is
      // thus tried right before the closing quote and then with more text and escapes after it.
      expect_same(literal + '"');
      expect_same(literal.append("yz\\u0444\\n\""));
    }
  }
  std::uint32_t state = 24;
  const auto next = [&] { return state = state * 1664525u + 1013904223u; };
  for (int k = 0; k < 3000; ++k) {
    std::string literal = "\"";
    for (std::uint32_t n = next() % 80; n > 0; --n) {
      // Mostly letters and their escapes, as in text written with ASCII escaping.
      const std::uint32_t pick = next() >> 16;
      literal += pick % 4 == 0 ? pieces[pick / 4 % std::size(pieces)] : pieces[pick % 4 + 2];
    }
    expect_same(literal + "\"");
  }
  expect_same(R"("\u041f\u0440\u0438\u0432\u0435\u0442, \u043c\u0438\u0440!\n")");
  std::string out;
  // Includes the scalar path and compares with a fixed text, which catches an error that all paths
  // share.
  for (const TJsonStringPath& path : paths) {
    out.clear();
    EXPECT_TRUE(DecodeJsonString(R"("\u041f\u0440\u0438\u0432\u0435\u0442, \u043c\u0438\u0440!\n")",
                                 out, path));
    EXPECT_EQ(out, "Привет, мир!\n") << path.name;
  }
}

}  // namespace
}  // namespace ruseng
