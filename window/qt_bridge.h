// The window's bridge between Qt strings and Texts: a thin adapter over the
// text layer's UTF-16 entry point.
#pragma once

#include <QString>
#include <QStringView>
#include <string_view>

#include "ruseng/text_bridge.h"

namespace ruseng {

// TextFromUnicode on the string's UTF-16, read in place.
TTextConversion TextFromQString(QStringView unicode);

// A Text as a Qt string, byte for byte; CR LF stays CR LF.
QString QStringFromText(std::string_view text);

// A Text as a Qt string with each CR LF turned into LF, the form in which Qt
// widgets take multi-line text.
QString DisplayTextFromText(std::string_view text);

}  // namespace ruseng
