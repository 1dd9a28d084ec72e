#include "ruseng/encoding.h"

#include <iconv.h>

namespace ruseng {
namespace {

std::string Lowercase(std::string_view s) {
  std::string out(s);
  for (char& ch : out) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return out;
}

// `name` in lower case without '-' and '_', so "UTF_16le" and "utf-16LE" match.
std::string Squeezed(std::string_view name) {
  std::string out;
  for (const char ch : Lowercase(name)) {
    if (ch != '-' && ch != '_') out += ch;
  }
  return out;
}

}  // namespace

TEncoding AsIsEncoding() { return {TEncodingKind::AsIs, "as-is", 1}; }
TEncoding Utf8Encoding() { return {TEncodingKind::Utf8, "utf-8", 1}; }
TEncoding Windows1251Encoding() { return {TEncodingKind::Windows1251, "windows-1251", 1}; }

std::optional<TEncoding> EncodingNamed(std::string_view name) {
  const std::string squeezed = Squeezed(name);
  if (squeezed == "utf8") return Utf8Encoding();
  if (squeezed == "windows1251" || squeezed == "cp1251") return Windows1251Encoding();
  if (squeezed == "auto" || squeezed == "asis") return std::nullopt;
  std::size_t unit = 1;
  if (squeezed.starts_with("utf16") || squeezed.starts_with("ucs2")) unit = 2;
  if (squeezed.starts_with("utf32") || squeezed.starts_with("ucs4")) unit = 4;
  const std::string iconv_name(name);
  const iconv_t cd = iconv_open("UTF-8", iconv_name.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  iconv_close(cd);
  return TEncoding{TEncodingKind::Iconv, Lowercase(name), unit};
}

std::optional<TEncoding> EncodingOfByteOrderMark(std::string_view head) {
  if (head.starts_with("\xEF\xBB\xBF")) return Utf8Encoding();
  // UTF-32LE before UTF-16LE, whose mark it begins with.
  if (head.starts_with(std::string_view("\xFF\xFE\0\0", 4))) return EncodingNamed("utf-32le");
  if (head.starts_with(std::string_view("\0\0\xFE\xFF", 4))) return EncodingNamed("utf-32be");
  if (head.starts_with("\xFF\xFE")) return EncodingNamed("utf-16le");
  if (head.starts_with("\xFE\xFF")) return EncodingNamed("utf-16be");
  return std::nullopt;
}

}  // namespace ruseng
