// The text the memo holds when the window opens.
#pragma once

#include <QString>

namespace ruseng {

// A short listing of program source, 23 lines joined by line feeds with no
// break after the last; three of its lines hold Cyrillic letters.
QString SampleText();

}  // namespace ruseng
