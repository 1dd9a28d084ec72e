#include "ruseng/text_bridge.h"

#include <array>

namespace ruseng {
namespace {

// Code points of the Windows-1251 bytes 80-BF; C0-FF are U+0410-U+044F and
// 00-7F are ASCII. 0x98 is undefined in the code page.
constexpr std::array<char16_t, 64> kUpperHalf = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
};

constexpr char kReplacement = '?';

// True for the UTF-16 code units that NFC leaves as they are wherever they
// stand: each has combining class 0, is its own NFC, and composes with
// nothing before it (Unicode 14; every pair of them was checked to be in
// NFC). They cover Latin-1 and Latin Extended text, the Cyrillic letters and
// the punctuation of Windows-1251, so NFC can be skipped for most texts.
constexpr bool IsNfcInert(char16_t c) {
  return c < 0x0300 || (c >= 0x0400 && c <= 0x0482) ||  // U+0483-U+0489 are combining marks
         (c >= 0x048A && c <= 0x04FF) ||
         (c >= 0x2010 && c <= 0x2027) ||  // U+2000-U+200F hold singletons like U+2000
         (c >= 0x2030 && c <= 0x205E) || c == 0x20AC || c == 0x2116 || c == 0x2122;
}

// The conversion of U+0000-U+045F, ASCII, Latin-1 and the Cyrillic letters,
// in one lookup: the byte, or 0x100 | '?' for a character with no form (bit 8
// counts the replacement), or kLineBreakEntry for CR and LF.
constexpr std::uint16_t kNoFormEntry = 0x100 | kReplacement;
constexpr std::uint16_t kLineBreakEntry = 0x200;

constexpr std::array<std::uint16_t, 0x460> MakeDirectTable() {
  std::array<std::uint16_t, 0x460> table{};
  for (auto& entry : table) entry = kNoFormEntry;
  for (int b = 0; b < 0x80; ++b) table[b] = static_cast<std::uint16_t>(b);
  for (int b = 0xC0; b < 0x100; ++b) table[0x0410 + b - 0xC0] = static_cast<std::uint16_t>(b);
  for (int i = 0; i < 64; ++i) {
    if (kUpperHalf[i] < table.size()) table[kUpperHalf[i]] = static_cast<std::uint16_t>(0x80 + i);
  }
  table['\n'] = table['\r'] = kLineBreakEntry;
  return table;
}

constexpr std::array<std::uint16_t, 0x460> kDirect = MakeDirectTable();
static_assert(kDirect['a'] == 'a' && kDirect[0x0451] == 0xB8 && kDirect[0x00A0] == 0xA0);
static_assert(kDirect[0x00E9] == kNoFormEntry && kDirect[0x0410] == 0xC0);

}  // namespace

std::optional<std::uint8_t> Windows1251FromCodePoint(char32_t code_point) {
  if (code_point < 0x80) return static_cast<std::uint8_t>(code_point);
  if (code_point >= 0x0410 && code_point <= 0x044F) {
    return static_cast<std::uint8_t>(code_point - 0x0410 + 0xC0);
  }
  if (code_point == 0xFFFD) return std::nullopt;
  for (std::size_t i = 0; i < kUpperHalf.size(); ++i) {
    if (kUpperHalf[i] == code_point) return static_cast<std::uint8_t>(0x80 + i);
  }
  return std::nullopt;
}

char32_t CodePointFromWindows1251(std::uint8_t byte) {
  if (byte < 0x80) return byte;
  if (byte >= 0xC0) return char32_t{0x0410} + (byte - 0xC0);
  return kUpperHalf[byte - 0x80];
}

TTextConversion TextFromUnicode(QStringView unicode) {
  // One pass for what the conversion needs to know up front: whether NFC can
  // change the text at all, and an upper bound of its Text's length (a line
  // break of one character becomes two bytes, every other character at most
  // one).
  bool inert = true;
  qsizetype breaks = 0;
  for (const QChar ch : unicode) {
    const char16_t c = ch.unicode();
    // Bitwise, so that the common case costs no branch: Latin and Cyrillic
    // text never takes the full test.
    if (!((c < 0x0300) | (c - 0x0400u <= 0x82u)) && !IsNfcInert(c)) inert = false;
    breaks += (c == u'\n') | (c == u'\r') | ((c | 1u) == 0x2029u);
  }
  QString composed;
  QStringView text = unicode;
  if (!inert) {
    composed = unicode.toString().normalized(QString::NormalizationForm_C);
    text = composed;
  }

  TTextConversion out;
  const qsizetype n = text.size();
  out.text.resize(static_cast<std::size_t>(n + breaks));
  char* const begin = out.text.data();
  char* p = begin;
  for (qsizetype i = 0; i < n; ++i) {
    char32_t c = text[i].unicode();
    if (c < kDirect.size() && kDirect[c] != kLineBreakEntry) {
      *p++ = static_cast<char>(kDirect[c] & 0xFF);
      out.replaced += kDirect[c] >> 8;
      continue;
    }
    if (QChar::isHighSurrogate(c) && i + 1 < n && text[i + 1].isLowSurrogate()) {
      c = QChar::surrogateToUcs4(text[i], text[i + 1]);
      ++i;
    }
    if (IsLineBreak(c)) {
      if (c == U'\r' && i + 1 < n && text[i + 1] == u'\n') ++i;
      *p++ = '\r';
      *p++ = '\n';
    } else if (const auto byte = Windows1251FromCodePoint(c)) {
      *p++ = static_cast<char>(*byte);
    } else {
      *p++ = kReplacement;
      ++out.replaced;
    }
  }
  out.text.resize(static_cast<std::size_t>(p - begin));
  return out;
}

QString UnicodeFromText(std::string_view text) {
  QString out;
  out.reserve(static_cast<qsizetype>(text.size()));
  for (const char ch : text) {
    out += QChar(static_cast<char16_t>(CodePointFromWindows1251(static_cast<std::uint8_t>(ch))));
  }
  return out;
}

QString DisplayTextFromText(std::string_view text) {
  QString out = UnicodeFromText(text);
  out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return out;
}

}  // namespace ruseng
