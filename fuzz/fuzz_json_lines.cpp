// The reader of JSON Lines on any bytes. Byte 0 and 1 choose where the input
// is cut; the rest is the input. Each line gives a document or an error of
// its own, the same whole and in pieces; a line's number, offset and size
// are those of its place between the LFs (no id ever shifts); the text of a
// document is what simdjson's own string decoder gives, wherever that
// decoder accepts it; the input's counts are the sum of its documents'; and
// every path of the string decoder decodes the input, taken as a string's
// content, as the scalar one. A line read around its text string is what
// the parser makes of the whole line.
#include <simdjson.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "ruseng/json_lines.h"
#include "ruseng/utf8_census.h"

namespace {

using ruseng::TCounts;
using ruseng::TDocument;
using ruseng::TDocumentCensus;
using ruseng::TJsonPath;

struct TSeen {
  std::uint64_t number, offset, size;
  unsigned end_size;
  TCounts counts;
  std::uint64_t replaced;
  std::string id, error;
  bool operator==(const TSeen&) const = default;
};

std::vector<TSeen> Documents(std::string_view input, std::size_t cut, std::size_t max_line,
                             TCounts& total) {
  std::vector<TSeen> seen;
  TDocumentCensus census({.text = *TJsonPath::Parse("text"), .id = *TJsonPath::Parse("id"),
                          .max_line = max_line},
                         [&](const TDocument& d) {
                           seen.push_back({d.line.number, d.line.offset, d.line.size,
                                           d.line.end_size, d.line.counts, d.replaced,
                                           std::string(d.id), std::string(d.error)});
                         });
  for (std::size_t at = 0; at < input.size(); at += cut) census.Add(input.substr(at, cut));
  census.Finish();
  total = census.Result().counts;
  return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t cut = data[0] % 64 + 1;
  const std::size_t max_line = data[1] % 2 == 0 ? std::size_t{16} << 20 : data[1] / 2 + 1;
  const std::string_view input(reinterpret_cast<const char*>(data) + 2, size - 2);

  TCounts whole_total, cut_total;
  const std::vector<TSeen> whole = Documents(input, input.size() + 1, max_line, whole_total);
  Check(Documents(input, cut, max_line, cut_total) == whole);
  Check(cut_total == whole_total);

  TCounts sum;
  std::uint64_t last_number = 0;
  simdjson::ondemand::parser parser;
  ruseng::TJsonLineReader reader(*TJsonPath::Parse("text"), *TJsonPath::Parse("id"), max_line);
  ruseng::TJsonLineReader parser_reader(*TJsonPath::Parse("text"), *TJsonPath::Parse("id"),
                                        max_line);
  for (const TSeen& d : whole) {
    // Its place between the LFs.
    Check(d.number > last_number);
    last_number = d.number;
    Check(d.offset + d.size + d.end_size <= input.size());
    const std::string_view before = input.substr(0, d.offset);
    Check(static_cast<std::uint64_t>(std::count(before.begin(), before.end(), '\n')) ==
          d.number - 1);
    Check(d.offset == 0 || input[d.offset - 1] == '\n');
    const std::string_view line = input.substr(d.offset, d.size);
    Check(line.find('\n') == std::string_view::npos);
    Check(d.end_size == 1 ? input[d.offset + d.size] == '\n' : d.offset + d.size == input.size());
    Check(d.error.empty() || d.counts == TCounts{});
    sum += d.counts;
    if (d.offset == 0) continue;  // the first line may hold a BOM

    // Read around its text string or parsed whole, each line is what the
    // parser makes of the whole line.
    if (d.size <= max_line) {
      const ruseng::TJsonLine parsed = parser_reader.ReadParsed(line, line.size());
      Check(parsed.error == d.error);
      Check(parsed.id == d.id);
      const ruseng::TJsonLine read = reader.Read(line, line.size());
      Check(read.error == parsed.error && read.id == parsed.id && read.text == parsed.text);
      if (parsed.error.empty()) {
        ruseng::TUtf8Census census(ruseng::TUtf8Census::TSettings{.drop_byte_order_mark = true});
        census.Add(parsed.text);
        census.Finish();
        Check(census.Counts() == d.counts);
      }
    }
    if (!d.error.empty()) continue;

    // The text against simdjson's own decoder, where it takes the string.
    const ruseng::TJsonLine read = reader.Read(line, line.size());
    Check(read.error.empty());
    Check(read.id == d.id);
    ruseng::TUtf8Census census(ruseng::TUtf8Census::TSettings{.drop_byte_order_mark = true});
    census.Add(read.text);
    census.Finish();
    Check(census.Counts() == d.counts);
    simdjson::padded_string padded(line);
    simdjson::ondemand::document document;
    std::string_view text;
    if (!parser.iterate(padded).get(document) &&
        !document.find_field_unordered("text").get_string().get(text)) {
      Check(text == read.text);
    }
  }
  Check(sum == whole_total);

  const std::string literal = '"' + std::string(input) + '"';
  const auto paths = ruseng::SupportedJsonStringPaths();
  std::string expected;
  const bool decoded = ruseng::DecodeJsonString(literal, expected, paths.front());
  for (const ruseng::TJsonStringPath& path : paths.subspan(1)) {
    std::string out;
    Check(ruseng::DecodeJsonString(literal, out, path) == decoded);
    Check(!decoded || out == expected);
    if (path.FindQuoteOrControl != nullptr) {
      bool escaped = false, expected_escaped = false;
      std::size_t stop = 0;
      while (stop < input.size() && input[stop] != '"' &&
             static_cast<unsigned char>(input[stop]) >= 0x20) {
        expected_escaped = expected_escaped || input[stop] == '\\';
        ++stop;
      }
      Check(path.FindQuoteOrControl(input.data(), input.size(), escaped) == stop);
      Check(escaped == expected_escaped);
    }
  }
  return 0;
}
