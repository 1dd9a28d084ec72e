#include "decoder.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

namespace ruseng::cli {
namespace {

constexpr char16_t kReplacementCharacter = 0xFFFD;

// iconv's name for UTF-16 in this machine's byte order, so the output can be
// used as char16_t as it stands.
constexpr const char* kHostUtf16 =
    std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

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

void AppendCodePoint(char32_t c, char16_t*& out) {
  if (c < 0x10000) {
    *out++ = static_cast<char16_t>(c);
  } else {
    c -= 0x10000;
    *out++ = static_cast<char16_t>(0xD800 + (c >> 10));
    *out++ = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
  }
}

}  // namespace

std::optional<TEncoding> EncodingNamed(std::string_view name) {
  const std::string squeezed = Squeezed(name);
  if (squeezed == "utf8") return TEncoding{TEncodingKind::Utf8, "utf-8", 1};
  if (squeezed == "windows1251" || squeezed == "cp1251") {
    return TEncoding{TEncodingKind::Windows1251, "windows-1251", 1};
  }
  if (squeezed == "auto") return std::nullopt;
  std::size_t unit = 1;
  if (squeezed.starts_with("utf16") || squeezed.starts_with("ucs2")) unit = 2;
  if (squeezed.starts_with("utf32") || squeezed.starts_with("ucs4")) unit = 4;
  const std::string iconv_name(name);
  const iconv_t cd = iconv_open(kHostUtf16, iconv_name.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  iconv_close(cd);
  return TEncoding{TEncodingKind::Iconv, Lowercase(name), unit};
}

void TUtf8Decoder::Decode(std::string_view bytes, std::u16string& out) {
  const std::size_t used = out.size();
  // Each byte gives at most one unit, but a sequence completed by the first
  // byte here may give two.
  out.resize(used + bytes.size() + 1);
  char16_t* dest = out.data() + used;
  const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const auto* const end = p + bytes.size();
  while (p < end) {
    const std::uint8_t b = *p;
    if (needed_ > 0) {
      if (b >= low_ && b <= high_) {
        code_point_ = (code_point_ << 6) | (b & 0x3Fu);
        low_ = 0x80;
        high_ = 0xBF;
        ++p;
        ++offset_;
        if (--needed_ == 0) AppendCodePoint(code_point_, dest);
        continue;
      }
      // The sequence so far is a maximal subpart: one U+FFFD, and `b` is
      // read again as the start of what follows.
      log_.Add(start_offset_);
      *dest++ = kReplacementCharacter;
      needed_ = 0;
      continue;
    }
    if (b < 0x80) {
      // Fast path for runs of ASCII.
      const auto* run = p;
      while (run < end && *run < 0x80) *dest++ = *run++;
      offset_ += static_cast<std::uint64_t>(run - p);
      p = run;
      continue;
    }
    start_offset_ = offset_;
    ++p;
    ++offset_;
    low_ = 0x80;
    high_ = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      needed_ = 1;
      code_point_ = b & 0x1Fu;
    } else if (b >= 0xE0 && b <= 0xEF) {
      needed_ = 2;
      code_point_ = b & 0x0Fu;
      if (b == 0xE0) low_ = 0xA0;   // no overlong forms
      if (b == 0xED) high_ = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      needed_ = 3;
      code_point_ = b & 0x07u;
      if (b == 0xF0) low_ = 0x90;   // no overlong forms
      if (b == 0xF4) high_ = 0x8F;  // nothing above U+10FFFF
    } else {
      log_.Add(start_offset_);
      *dest++ = kReplacementCharacter;
    }
  }
  out.resize(static_cast<std::size_t>(dest - out.data()));
}

void TUtf8Decoder::Finish(std::u16string& out) {
  if (needed_ > 0) {
    log_.Add(start_offset_);
    out += kReplacementCharacter;
    needed_ = 0;
  }
}

std::unique_ptr<TIconvDecoder> TIconvDecoder::Open(const TEncoding& encoding) {
  const iconv_t cd = iconv_open(kHostUtf16, encoding.name.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return nullptr;
  return std::unique_ptr<TIconvDecoder>(new TIconvDecoder(cd, encoding.unit));
}

TIconvDecoder::~TIconvDecoder() { iconv_close(cd_); }

void TIconvDecoder::Convert(const char* in, std::size_t in_left, std::uint64_t in_offset,
                            std::u16string& out) {
  const char* const in_start = in;
  std::size_t used = out.size();
  while (in_left > 0) {
    // Room for two units per byte, which covers a replacement for each
    // rejected unit too; grown only when short, so that input full of
    // rejected sequences is not paid for again at each one.
    if (out.size() - used < 2 * in_left + 16) out.resize(used + 2 * in_left + 16);
    char* dest = reinterpret_cast<char*>(out.data() + used);
    std::size_t dest_left = (out.size() - used) * sizeof(char16_t);
    const std::size_t dest_size = dest_left;
    const std::size_t result = iconv(cd_, const_cast<char**>(&in), &in_left, &dest, &dest_left);
    const int error = result == static_cast<std::size_t>(-1) ? errno : 0;
    used += (dest_size - dest_left) / sizeof(char16_t);
    if (error == 0 || error == E2BIG) continue;
    if (error == EINVAL) {
      carry_.assign(in, in_left);
      break;
    }
    // EILSEQ, or anything else iconv rejects.
    log_.Add(in_offset + static_cast<std::uint64_t>(in - in_start));
    if (used == out.size()) out.resize(used + 16);
    out[used++] = kReplacementCharacter;
    const std::size_t skip = std::min(unit_, in_left);
    in += skip;
    in_left -= skip;
  }
  out.resize(used);
}

void TIconvDecoder::Decode(std::string_view bytes, std::u16string& out) {
  const std::uint64_t piece_offset = offset_;
  offset_ += bytes.size();
  if (carry_.empty()) {
    Convert(bytes.data(), bytes.size(), piece_offset, out);
    return;
  }
  std::string joined = std::move(carry_);
  carry_.clear();
  const std::uint64_t joined_offset = piece_offset - joined.size();
  joined.append(bytes);
  Convert(joined.data(), joined.size(), joined_offset, out);
}

void TIconvDecoder::Finish(std::u16string& out) {
  if (!carry_.empty()) {
    log_.Add(offset_ - carry_.size());
    out += kReplacementCharacter;
    carry_.clear();
  }
  // Lets a stateful encoding write what it still holds.
  std::size_t used = out.size();
  out.resize(used + 16);
  char* dest = reinterpret_cast<char*>(out.data() + used);
  std::size_t dest_left = 16 * sizeof(char16_t);
  iconv(cd_, nullptr, nullptr, &dest, &dest_left);
  used += 16 - dest_left / sizeof(char16_t);
  out.resize(used);
}

std::unique_ptr<TDecoder> MakeDecoder(const TEncoding& encoding) {
  if (encoding.kind == TEncodingKind::Iconv) return TIconvDecoder::Open(encoding);
  return std::make_unique<TUtf8Decoder>();
}

}  // namespace ruseng::cli
