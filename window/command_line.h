// What the program does before it opens its window: the options it answers
// without a display, and the start of Qt's application on one.
#pragma once

#include <QApplication>
#include <memory>
#include <optional>

namespace ruseng {

// Answers --help and --version on standard output and gives the status to
// end with (0); gives nothing when the window is to open. Every other
// argument is left to Qt, which takes its own (-platform, -style, ...).
std::optional<int> AnswerCommandLine(int argc, const char* const argv[]);

// Qt's application on the desktop's display. When Qt can open no display,
// ends the program with "ruseng: cannot open a display (set DISPLAY or
// WAYLAND_DISPLAY)" on standard error and status 1 (Qt itself would abort).
// `argc` and `argv` must outlive the application.
std::unique_ptr<QApplication> OpenApplication(int& argc, char* argv[]);

}  // namespace ruseng
