// The title the program's message boxes carry.
#pragma once

#include <QString>
#include <QStringView>

namespace ruseng {

// The application title made from the executable's file name: the name up to
// its first full stop, its first character unchanged and every later letter
// in lower case. "Counter1.exe" gives "Counter1", "RUSENG.EXE" "Ruseng"; a
// name that starts with a full stop gives "".
QString ApplicationTitleFromFileName(QStringView file_name);

// The application title of the running program.
QString ApplicationTitle();

}  // namespace ruseng
