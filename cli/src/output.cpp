#include "output.h"

#include <charconv>

#include "ruseng/utf8.h"

namespace ruseng::cli {
namespace {

void AppendField(std::string& out, std::string_view name, std::uint64_t value) {
  out += ",\"";
  out += name;
  out += "\":";
  out += std::to_string(value);
}

}  // namespace

TText ReportOf(const TCounts& counts) {
  return ReportTextOf(counts, PercentTextOf(CyrillicRatio(counts)));
}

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

std::string JsonLine(const TJsonRecord& record) {
  const double ratio = CyrillicRatio(record.counts);
  // The shortest decimal that reads back as the same double.
  char ratio_text[32];
  const auto [end, ec] = std::to_chars(ratio_text, ratio_text + sizeof ratio_text, ratio);
  std::string out = "{\"file\":";
  out += record.file ? JsonString(*record.file) : "null";
  out += ",\"encoding\":";
  out += record.encoding ? JsonString(*record.encoding) : "null";
  AppendField(out, "eng", record.counts.eng);
  AppendField(out, "rus", record.counts.rus);
  AppendField(out, "znak", record.counts.znak);
  AppendField(out, "mathz", record.counts.mathz);
  AppendField(out, "probel", record.counts.probel);
  AppendField(out, "length", record.counts.Length());
  out += ",\"ratio\":";
  out.append(ratio_text, end);
  out += ",\"percent\":";
  out += JsonString(PercentTextOf(ratio));
  AppendField(out, "replaced", record.replaced);
  if (record.mixed_words) AppendField(out, "mixed_words", *record.mixed_words);
  out += "}\n";
  return out;
}

std::string MixedWordLine(std::string_view name, const TMixedWord& word, bool raw) {
  std::string out(name);
  out += ':';
  out += std::to_string(word.line);
  out += ':';
  out += std::to_string(word.column);
  out += ": ";
  if (raw) {
    out += word.word;
    if (word.truncated) out += '\x85';  // "…" in Windows-1251
    out += "\r\n";
  } else {
    out += Utf8FromText(word.word);
    if (word.truncated) out += "\xE2\x80\xA6";  // "…"
    out += '\n';
  }
  return out;
}

}  // namespace ruseng::cli
