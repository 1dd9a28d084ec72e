#include "str_census.h"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "ruseng/encoding.h"
#include "ruseng/input_census.h"
#include "ruseng/nfc_inert.h"
#include "ruseng/text_bridge.h"

namespace ruseng::python {
namespace {

// Code points handed to the bridge at once.
constexpr std::size_t kPiece = std::size_t{1} << 16;

constexpr bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// True when `units` hold a surrogate. Blocks of a fixed size, without an
// early exit, so that the compiler makes vector code of the test at -O2.
bool HasSurrogate(std::u16string_view units) {
  constexpr std::size_t kBlock = 32;
  std::size_t at = 0;
  for (; at + kBlock <= units.size(); at += kBlock) {
    // 16-bit lanes throughout: 0xFFFF where a unit is a surrogate.
    std::uint16_t found = 0;
    for (std::size_t k = 0; k < kBlock; ++k) {
      found |= static_cast<std::uint16_t>((units[at + k] & 0xF800) == 0xD800 ? 0xFFFF : 0);
    }
    if (found != 0) return true;
  }
  for (; at < units.size(); ++at) {
    if (IsSurrogate(units[at])) return true;
  }
  return false;
}

// True when a text may be cut before `c`: composition never reaches across
// an NFC-inert character, and a cut before LF could split a CR LF.
constexpr bool CutsBefore(char32_t c) { return c != U'\n' && IsNfcInert(c); }

// Where the piece that starts at `from` ends: about kPiece code points on,
// before a character the text may be cut at.
template <typename TUnit>
std::size_t PieceEnd(const TUnit* units, std::size_t from, std::size_t length) {
  if (length - from <= kPiece) return length;
  std::size_t end = from + kPiece;
  while (end > from && !CutsBefore(units[end])) --end;
  if (end > from) return end;
  // A stretch of kPiece characters that may all compose: the cut goes after it.
  for (end = from + kPiece; end < length && !CutsBefore(units[end]);) ++end;
  return end;
}

// Windows-1251 bytes of the code points below 256 ("?" for those without
// one), from the bridge's own rule.
struct TLatin1Table {
  std::array<char, 256> byte{};
  std::array<bool, 256> replaced{};
};
const TLatin1Table& Latin1Table() {
  static const TLatin1Table table = [] {
    TLatin1Table t;
    for (char32_t c = 0; c < 256; ++c) {
      const auto byte = Windows1251FromCodePoint(c);
      t.byte[c] = static_cast<char>(byte.value_or('?'));
      t.replaced[c] = !byte;
    }
    return t;
  }();
  return table;
}

// Code points below 256: no character among them composes, so each becomes
// its Windows-1251 byte, and the Windows-1251 census makes CR LF of the line
// breaks. An ASCII text is its own Windows-1251 text.
TTextCounts CountLatin1(const unsigned char* text, std::size_t length) {
  const auto census = MakeInputCensus(Windows1251Encoding());
  TTextCounts out;
  const TLatin1Table& table = Latin1Table();
  std::vector<char> bytes;
  for (std::size_t at = 0; at < length; at += kPiece) {
    const std::size_t n = std::min(kPiece, length - at);
    const unsigned char* piece = text + at;
    const bool ascii = std::all_of(piece, piece + n, [](unsigned char c) { return c < 0x80; });
    if (ascii) {
      census->Add({reinterpret_cast<const char*>(piece), n});
      continue;
    }
    bytes.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
      bytes[k] = table.byte[piece[k]];
      out.replaced += table.replaced[piece[k]];
    }
    census->Add({bytes.data(), n});
  }
  census->Finish();
  out.counts = census->Counts();
  return out;
}

void AddConverted(TTextCounts& out, std::u16string_view utf16) {
  const TTextConversion converted =
      TextFromUnicode(utf16);
  out.counts += CountText(converted.text);
  out.replaced += converted.replaced;
}

// UCS-2: UTF-16 as it stands, but for surrogates, which here are characters
// of their own and go to the bridge as U+FFFD (no form, "?", inert, as a
// lone surrogate is).
TTextCounts CountUcs2(const char16_t* text, std::size_t length) {
  TTextCounts out;
  std::u16string copy;
  for (std::size_t at = 0; at < length;) {
    const std::size_t end = PieceEnd(text, at, length);
    const std::u16string_view piece(text + at, end - at);
    if (!HasSurrogate(piece)) {
      AddConverted(out, piece);
    } else {
      copy.assign(piece);
      for (char16_t& c : copy) {
        if (IsSurrogate(c)) c = u'\uFFFD';
      }
      AddConverted(out, copy);
    }
    at = end;
  }
  return out;
}

// UCS-4: each piece goes to the bridge as UTF-16, surrogates as U+FFFD.
TTextCounts CountUcs4(const char32_t* text, std::size_t length) {
  TTextCounts out;
  std::u16string utf16;
  for (std::size_t at = 0; at < length;) {
    const std::size_t end = PieceEnd(text, at, length);
    utf16.clear();
    for (std::size_t k = at; k < end; ++k) {
      const char32_t c = text[k];
      if (c >= 0x10000) {
        utf16.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
        utf16.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
      } else {
        utf16.push_back(IsSurrogate(c) ? u'\uFFFD' : static_cast<char16_t>(c));
      }
    }
    AddConverted(out, utf16);
    at = end;
  }
  return out;
}

}  // namespace

TTextCounts CountCodePoints(int kind, const void* data, std::size_t length) {
  switch (kind) {
    case 1:
      return CountLatin1(static_cast<const unsigned char*>(data), length);
    case 2:
      return CountUcs2(static_cast<const char16_t*>(data), length);
    default:
      return CountUcs4(static_cast<const char32_t*>(data), length);
  }
}

}  // namespace ruseng::python
