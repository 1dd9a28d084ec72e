#include "ruseng/encoding.h"

#include <iconv.h>

#include <bit>
#include <cerrno>

#include "ruseng/single_byte_census.h"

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

// The code point of each byte alone, when every byte alone gives exactly one
// character at once (or is rejected) and leaves no state behind; nothing for
// multi-byte and stateful encodings, and those that hold a character back to
// compose it with what follows.
std::shared_ptr<const std::array<char32_t, 256>> SingleByteTable(iconv_t cd) {
  auto table = std::make_shared<std::array<char32_t, 256>>();
  for (unsigned b = 0; b < 256; ++b) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char in = static_cast<char>(b);
    char* in_at = &in;
    std::size_t in_left = 1;
    char32_t out[2] = {};
    char* out_at = reinterpret_cast<char*>(out);
    std::size_t out_left = sizeof out;
    const std::size_t result = iconv(cd, &in_at, &in_left, &out_at, &out_left);
    const std::size_t written = (sizeof out - out_left) / sizeof(char32_t);
    if (result == static_cast<std::size_t>(-1) && errno == EILSEQ) {
      (*table)[b] = 0xFFFD;
    } else if (result != static_cast<std::size_t>(-1) && in_left == 0 && written == 1) {
      (*table)[b] = out[0];
    } else {
      return nullptr;
    }
    // Nothing may be left to flush.
    out_at = reinterpret_cast<char*>(out);
    out_left = sizeof out;
    if (iconv(cd, nullptr, nullptr, &out_at, &out_left) != 0 || out_left != sizeof out) {
      return nullptr;
    }
  }
  return table;
}

// Each name with the names it is also known by, compared squeezed. glibc
// takes "koi8" as a KOI8 without ё and "mac" as Mac Roman; here both mean
// the Cyrillic encodings that people who type them mean.
constexpr TEncodingAliases kAliases[] = {
    {"utf-8", "utf8"},
    {"windows-1251", "cp1251, 1251, win1251"},
    {"koi8-r", "koi8"},
    {"cp866", "ibm866, 866"},
    {"iso-8859-5", ""},
    {"mac-cyrillic", "mac, x-mac-cyrillic, maccyrillic"},
    {"utf-16le", ""},
    {"utf-16be", ""},
};

}  // namespace

std::span<const TEncodingAliases> KnownEncodingNames() { return kAliases; }

std::string_view CanonicalEncodingName(std::string_view name) {
  const std::string squeezed = Squeezed(name);
  for (const TEncodingAliases& known : kAliases) {
    if (Squeezed(known.name) == squeezed) return known.name;
    std::string_view aliases = known.aliases;
    while (!aliases.empty()) {
      const std::size_t comma = aliases.find(',');
      std::string_view alias = aliases.substr(0, comma);
      aliases = comma == std::string_view::npos ? std::string_view() : aliases.substr(comma + 1);
      while (alias.starts_with(' ')) alias.remove_prefix(1);
      if (Squeezed(alias) == squeezed) return known.name;
    }
  }
  return name;
}

TEncoding AsIsEncoding() { return {TEncodingKind::AsIs, "as-is", 1, nullptr, nullptr}; }
TEncoding Utf8Encoding() { return {TEncodingKind::Utf8, "utf-8", 1, nullptr, nullptr}; }
TEncoding Windows1251Encoding() {
  return {TEncodingKind::Windows1251, "windows-1251", 1, nullptr, nullptr};
}

std::optional<TEncoding> EncodingNamed(std::string_view given) {
  const std::string_view name = CanonicalEncodingName(given);
  const std::string squeezed = Squeezed(name);
  if (squeezed == "utf8") return Utf8Encoding();
  if (squeezed == "windows1251" || squeezed == "cp1251") return Windows1251Encoding();
  if (squeezed == "auto" || squeezed == "asis") return std::nullopt;
  std::size_t unit = 1;
  if (squeezed.starts_with("utf16") || squeezed.starts_with("ucs2")) unit = 2;
  if (squeezed.starts_with("utf32") || squeezed.starts_with("ucs4")) unit = 4;
  const std::string iconv_name(name);
  if (iconv_t cd = iconv_open("UTF-8", iconv_name.c_str()); cd != reinterpret_cast<iconv_t>(-1)) {
    iconv_close(cd);
  } else {
    return std::nullopt;
  }
  // The table is read as code points in this machine's byte order.
  const iconv_t cd = iconv_open(std::endian::native == std::endian::little ? "UTF-32LE" : "UTF-32BE",
                                iconv_name.c_str());
  std::shared_ptr<const std::array<char32_t, 256>> single_byte;
  if (cd != reinterpret_cast<iconv_t>(-1)) {
    if (unit == 1) single_byte = SingleByteTable(cd);
    iconv_close(cd);
  }
  std::shared_ptr<const TSingleByteTable> census_table;
  if (single_byte) census_table = MakeSingleByteTable(*single_byte);
  return TEncoding{TEncodingKind::Iconv, Lowercase(name), unit, std::move(single_byte),
                   std::move(census_table)};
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

std::optional<TEncoding> EncodingOfZeroBytes(std::string_view head) {
  head = head.substr(0, kZeroBytesHead);
  // Every count below needs a byte 0 or 0x04, which most text has not: two
  // vector scans spare the loop over the units.
  if (head.find('\0') == std::string_view::npos && head.find('\x04') == std::string_view::npos) {
    return std::nullopt;
  }
  const std::size_t units = head.size() / 2;
  std::size_t even = 0, odd = 0;  // zero bytes at even and odd offsets
  // Units that read as ASCII or Russian with the high byte odd (LE) or even
  // (BE): a high byte of 0 or 0x04 beside a low byte that is not 0.
  std::size_t le_plain = 0, be_plain = 0;
  for (std::size_t unit = 0; unit < units; ++unit) {
    const auto first = static_cast<unsigned char>(head[2 * unit]);
    const auto second = static_cast<unsigned char>(head[2 * unit + 1]);
    even += first == 0;
    odd += second == 0;
    le_plain += (second == 0 || second == 0x04) && first != 0;
    be_plain += (first == 0 || first == 0x04) && second != 0;
  }
  const auto zeros_show = [&](std::size_t high, std::size_t low) {
    return high >= 4 && high * 8 >= units && low * 8 <= high;
  };
  // Short Russian text has too few ASCII characters for their zeros alone.
  const auto letters_show = [&](std::size_t plain, std::size_t other_zeros) {
    return units >= kUtf16LettersFrom && plain * 16 >= units * 15 && other_zeros * 8 <= plain;
  };
  if (zeros_show(odd, even) || letters_show(le_plain, even)) return EncodingNamed("utf-16le");
  if (zeros_show(even, odd) || letters_show(be_plain, odd)) return EncodingNamed("utf-16be");
  return std::nullopt;
}

bool IsBinaryHead(std::string_view head) {
  head = head.substr(0, kBinaryHead);
  if (head.find('\0') == std::string_view::npos) return false;
  if (const auto marked = EncodingOfByteOrderMark(head); marked && marked->name != "utf-8") {
    return false;
  }
  if (EncodingOfZeroBytes(head)) return false;
  const std::size_t units = head.size() / 4;
  const auto utf32 = [&](bool big_endian) {
    for (std::size_t k = 0; k < units; ++k) {
      char32_t c = 0;
      for (std::size_t b = 0; b < 4; ++b) {
        const auto byte = static_cast<unsigned char>(head[4 * k + (big_endian ? b : 3 - b)]);
        c = c << 8 | byte;
      }
      if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) return false;
    }
    return units >= 4;
  };
  return !utf32(false) && !utf32(true);
}

}  // namespace ruseng
