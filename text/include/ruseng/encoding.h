// The encodings input can be read in, and what a byte order mark names.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ruseng {

struct TSingleByteTable;

enum class TEncodingKind {
  AsIs,         // each byte one Windows-1251 character, line breaks as they stand
  Windows1251,  // line breaks as CR LF, 0x98 ill-formed
  Utf8,
  Iconv,  // any other encoding glibc's iconv knows
};

// A named encoding.
struct TEncoding {
  TEncodingKind kind = TEncodingKind::Utf8;
  // As reported: "as-is", "utf-8", "windows-1251", or the given name in lower case.
  std::string name;
  // For iconv: how many bytes to skip past a rejected sequence (2 for UTF-16,
  // 4 for UTF-32, else 1), so a skip keeps the decoder in step.
  std::size_t unit = 1;
  // For iconv: the code point of each byte (U+FFFD for a byte it rejects)
  // when the encoding is stateless and takes one byte per character, so that
  // its input can be cut anywhere a character rule allows; else null.
  std::shared_ptr<const std::array<char32_t, 256>> single_byte;
  // For such an encoding whose text is always its own NFC form: what each
  // byte counts as (single_byte_census.h); else null.
  std::shared_ptr<const TSingleByteTable> census_table;
};

TEncoding AsIsEncoding();
TEncoding Utf8Encoding();
TEncoding Windows1251Encoding();

// The encoding that `name` names (case-insensitive; "UTF_8", "cp1251", any
// name iconv knows), or nothing. "auto" and "as-is" are not encoding names.
// The short names people use (koi8, 866, 1251, mac, ...) name the Cyrillic
// encodings whatever glibc makes of them, and are reported by the encoding's
// own name.
std::optional<TEncoding> EncodingNamed(std::string_view name);

// A name and the other names it is known by, for --from=help.
struct TEncodingAliases {
  std::string_view name;
  std::string_view aliases;  // comma-separated; may be empty
};

// The encodings known by more than one name, the Cyrillic ones first.
std::span<const TEncodingAliases> KnownEncodingNames();

// The encoding's own name for `name` when it is one of the known names or
// aliases ("KOI8" -> "koi8-r", "866" -> "cp866"), else `name` unchanged.
std::string_view CanonicalEncodingName(std::string_view name);

// The encoding that a byte order mark at the start of `head` names: UTF-8,
// UTF-16 or UTF-32 in either byte order. The mark itself decodes to U+FEFF,
// which a census drops at the start of its input.
std::optional<TEncoding> EncodingOfByteOrderMark(std::string_view head);

// Bytes at the start of an input that EncodingOfZeroBytes looks at.
inline constexpr std::size_t kZeroBytesHead = 4096;

// Units from which UTF-16 is known by its ASCII and Russian characters.
inline constexpr std::size_t kUtf16LettersFrom = 8;

// UTF-16LE or UTF-16BE without a mark, when `head` plainly shows it: at
// least 4 units and an eighth of them with a zero byte on one side (as
// ASCII characters have their high byte), and 8 times fewer zeros on the
// other side; or, from kUtf16LettersFrom units, 15 in 16 of them ASCII or
// Russian (a high byte of 0 or 0x04 beside a low byte that is not 0) with
// the same few zeros on the other side. Text in an 8-bit encoding or UTF-8
// has no zero bytes, nor 0x04 at every other byte, and UTF-32 or binary
// data have zeros on both sides.
std::optional<TEncoding> EncodingOfZeroBytes(std::string_view head);

// Bytes at the start of an input that IsBinaryHead looks at.
inline constexpr std::size_t kBinaryHead = std::size_t{64} << 10;

// True when the first kBinaryHead bytes of `head` hold a NUL byte and are
// not text in UTF-16 or UTF-32: neither a byte order mark names one, nor
// EncodingOfZeroBytes shows UTF-16, nor are there at least 4 whole 4-byte
// units, each a character other than NUL in UTF-32 of one byte order.
bool IsBinaryHead(std::string_view head);

}  // namespace ruseng
