/*
 * Converts between Qt's UTF-16 strings and one-byte Windows-1251 Texts; the display form is the
 * plain one with its line breaks shortened.
 */
#include "qt_bridge.h"

namespace ruseng {

TTextConversion TextFromQString(QStringView unicode) {
  return TextFromUnicode(
      std::u16string_view(unicode.utf16(), static_cast<std::size_t>(unicode.size())));
}

QString QStringFromText(std::string_view text) {
  // One byte gives exactly one UTF-16 unit, so the loop below fills all that is left uninitialized
  // here.
  QString out(static_cast<qsizetype>(text.size()), Qt::Uninitialized);
  char16_t* units = reinterpret_cast<char16_t*>(out.data());
  for (const char ch : text) {
    *units++ = static_cast<char16_t>(CodePointFromWindows1251(static_cast<std::uint8_t>(ch)));
  }
  return out;
}

QString DisplayTextFromText(std::string_view text) {
  QString out = QStringFromText(text);
  out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return out;
}

}  // namespace ruseng
