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
  const QString composed = unicode.toString().normalized(QString::NormalizationForm_C);
  TTextConversion out;
  out.text.reserve(static_cast<std::size_t>(composed.size()) + 16);
  const qsizetype n = composed.size();
  for (qsizetype i = 0; i < n; ++i) {
    char32_t c = composed[i].unicode();
    if (QChar::isHighSurrogate(c) && i + 1 < n && composed[i + 1].isLowSurrogate()) {
      c = QChar::surrogateToUcs4(composed[i], composed[i + 1]);
      ++i;
    }
    if (IsLineBreak(c)) {
      if (c == U'\r' && i + 1 < n && composed[i + 1] == u'\n') ++i;
      out.text += "\r\n";
      continue;
    }
    if (const auto byte = Windows1251FromCodePoint(c)) {
      out.text += static_cast<char>(*byte);
    } else {
      out.text += kReplacement;
      ++out.replaced;
    }
  }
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
