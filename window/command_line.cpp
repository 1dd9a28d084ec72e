#include "command_line.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ruseng {

namespace {

constexpr char kHelp[] =
    "Usage: ruseng [--help | --version]\n"
    "Open the RUS/ENG window: type or paste a text into it and press Проверка\n"
    "to count its Latin and Cyrillic letters, signs, digits and spaces, and see\n"
    "the share of Cyrillic letters among all letters. For files, pipes and\n"
    "scripts, use ruseng-cli.\n"
    "\n"
    "      --help       display this help and exit\n"
    "      --version    output version information and exit\n"
    "\n"
    "Qt's own options (-platform, -style, ...) are taken as well. The window\n"
    "needs a display: DISPLAY (X11) or WAYLAND_DISPLAY (Wayland) names it.\n";

QtMessageHandler qt_handler = nullptr;

// Qt reports a platform it cannot open by a fatal message, and aborts. Its
// warnings before that (which display, which plugin) go out as they are.
void NoDisplayHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type != QtFatalMsg) {
    qt_handler(type, context, message);
    return;
  }
  std::fputs("ruseng: cannot open a display (set DISPLAY or WAYLAND_DISPLAY)\n", stderr);
  std::fflush(stderr);
  // The half-made application cannot be torn down: no exit handlers.
  std::_Exit(1);
}

}  // namespace

std::optional<int> AnswerCommandLine(int argc, const char* const argv[]) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::fputs("ruseng (RUS/ENG) " RUSENG_VERSION "\n", stdout);
      return 0;
    }
  }
  return std::nullopt;
}

std::unique_ptr<QApplication> OpenApplication(int& argc, char* argv[]) {
  qt_handler = qInstallMessageHandler(NoDisplayHandler);
  auto app = std::make_unique<QApplication>(argc, argv);
  qInstallMessageHandler(qt_handler);
  return app;
}

}  // namespace ruseng
