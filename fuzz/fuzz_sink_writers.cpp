// The writers of the sink, in memory: a file name of any bytes and counts of
// every size (8 bytes each, narrowed by the first byte) written as a "line"
// record, a "document" record, an attribute record, a "file" and a "total"
// record, and as rows of a csv table of lines and of documents. Each JSON
// record must parse, name the file exactly (as a string or as its bytes in
// base64) and give back every count, the length, the ratio and the
// percentage; each csv row must hold its columns, the name first as
// written.
#include <simdjson.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "output.h"
#include "record_format.h"
#include "ruseng/census.h"

namespace {

using ruseng::TCounts;
namespace cli = ruseng::cli;

struct TBytes {
  const std::uint8_t* data;
  std::size_t size;
  std::uint64_t Next(unsigned width) {
    std::uint64_t value = 0;
    for (unsigned k = 0; k < 8; ++k) {
      value = value << 8 | (size > 0 ? *data : 0);
      if (size > 0) ++data, --size;
    }
    return width >= 64 ? value : value & ((std::uint64_t{1} << width) - 1);
  }
};

simdjson::dom::parser& Parser() {
  static simdjson::dom::parser parser;
  return parser;
}

std::uint64_t Number(simdjson::dom::element record, const char* name) {
  std::uint64_t value = 0;
  Check(record[name].get(value) == simdjson::SUCCESS);
  return value;
}

// The record parses, names `name` and holds `counts`; returns it.
simdjson::dom::element CheckRecord(const std::string& line, std::string_view type,
                                   std::string_view name, const TCounts& counts, bool share) {
  Check(!line.empty() && line.back() == '\n');
  simdjson::dom::element record;
  Check(Parser().parse(line.data(), line.size() - 1).get(record) == simdjson::SUCCESS);
  std::string_view got_type;
  if (!type.empty()) {
    Check(record["type"].get(got_type) == simdjson::SUCCESS && got_type == type);
  }
  if (!name.empty() || type == "line" || type == "document" || type == "file") {
    std::string_view file;
    if (record["file"].get(file) != simdjson::SUCCESS) {
      std::string_view base64;
      Check(record["file"]["bytes"].get(base64) == simdjson::SUCCESS);
      const auto bytes = cli::FromBase64(base64);
      Check(bytes && *bytes == name);
    } else {
      Check(file == name);
    }
  }
  simdjson::dom::element counted = record;
  if (type.empty()) counted = record["attributes"]["a"];
  Check(Number(counted, "eng") == counts.eng && Number(counted, "rus") == counts.rus &&
        Number(counted, "znak") == counts.znak && Number(counted, "mathz") == counts.mathz &&
        Number(counted, "probel") == counts.probel && Number(counted, "length") == counts.Length());
  double ratio = -1;
  Check(counted["ratio"].get(ratio) == simdjson::SUCCESS);
  Check(ratio == ruseng::CyrillicRatio(counts));
  if (share) {
    std::string_view percent;
    Check(counted["percent"].get(percent) == simdjson::SUCCESS &&
          percent == ruseng::PercentTextOf(ruseng::CyrillicRatio(counts)));
  }
  return record;
}

// The fields of a csv row, as RFC 4180 reads them.
std::vector<std::string> CsvFields(std::string_view row) {
  Check(!row.empty() && row.back() == '\n');
  row.remove_suffix(1);
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t k = 0; k < row.size(); ++k) {
    const char c = row[k];
    if (quoted) {
      if (c == '"' && k + 1 < row.size() && row[k + 1] == '"') {
        fields.back() += '"';
        ++k;
      } else if (c == '"') {
        quoted = false;
      } else {
        fields.back() += c;
      }
    } else if (c == '"' && fields.back().empty()) {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  Check(!quoted);
  return fields;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The counts' width: up to 64 bits, but together within 64 bits.
  const unsigned width = 1 + data[0] % 61;
  const std::size_t name_size = data[1] % 32;
  data += 2;
  size -= 2;
  const std::size_t taken = name_size < size ? name_size : size;
  const std::string name(reinterpret_cast<const char*>(data), taken);
  TBytes bytes{data + taken, size - taken};
  TCounts counts;
  counts.eng = bytes.Next(width);
  counts.rus = bytes.Next(width);
  counts.znak = bytes.Next(width);
  counts.mathz = bytes.Next(width);
  counts.probel = bytes.Next(width);
  const std::uint64_t number = bytes.Next(64), offset = bytes.Next(64), replaced = bytes.Next(64);
  const std::string id = bytes.Next(1) ? std::to_string(bytes.Next(40)) : "\"a,\\\"b\"";

  ruseng::TRecord record;
  record.number = number;
  record.offset = offset;
  record.counts = counts;
  ruseng::TDocument document;
  document.line = record;
  document.replaced = replaced;
  document.id = id;

  const cli::TRecordWriter json(name, true, "a");
  std::string out;
  json.Append(record, out);
  auto line = CheckRecord(out, "line", name, counts, true);
  Check(Number(line, "line") == number && Number(line, "offset") == offset);
  out.clear();
  json.AppendDocument(document, out);
  auto doc = CheckRecord(out, "document", name, counts, true);
  Check(Number(doc, "line") == number && Number(doc, "replaced") == replaced);
  out.clear();
  json.AppendAttributes(document, out);
  CheckRecord(out, "", {}, counts, false);

  cli::TJsonRecord file;
  file.file = name;
  file.encoding = "utf-8";
  file.confidence = 1;
  file.counts = counts;
  file.replaced = replaced;
  CheckRecord(cli::JsonLine(file), "file", name, counts, true);
  cli::TJsonRecord total;
  total.counts = counts;
  total.files = number;
  CheckRecord(cli::JsonLine(total), "total", {}, counts, true);

  // Rows of csv tables: the columns of their headers, the name as written.
  const cli::TRecordWriter table(name, false, {}, ',');
  out.clear();
  table.Append(record, out);
  const auto row = CsvFields(out);
  Check(row.size() == CsvFields(cli::LineTableHeader(',')).size() && row[0] == name);
  Check(row[1] == std::to_string(number) && row[7] == std::to_string(counts.Length()));
  out.clear();
  table.AppendDocument(document, out);
  const auto document_row = CsvFields(out);
  Check(document_row.size() == CsvFields(cli::DocumentTableHeader(',')).size() &&
        document_row[0] == name && document_row[2] == id &&
        document_row.back() == std::to_string(replaced));
  return 0;
}
