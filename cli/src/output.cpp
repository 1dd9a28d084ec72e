#include "output.h"

#include <charconv>

#include "decoder.h"
#include "ruseng/text_bridge.h"

namespace ruseng::cli {
namespace {

void AppendUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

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

std::string Utf8FromText(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    AppendUtf8(CodePointFromWindows1251(static_cast<std::uint8_t>(text[i])), out);
  }
  return out;
}

std::string JsonString(std::string_view bytes) {
  TUtf8Decoder decoder;
  std::u16string units;
  decoder.Decode(bytes, units);
  decoder.Finish(units);
  std::string out = "\"";
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size()) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
    }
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
