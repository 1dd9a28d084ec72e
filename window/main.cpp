#include "command_line.h"
#include "form1.h"
#include "qt_translation.h"

int main(int argc, char* argv[]) {
  if (const auto status = ruseng::AnswerCommandLine(argc, argv)) return *status;
  const auto app = ruseng::OpenApplication(argc, argv);
  // Docks and task switchers match the window to the installed desktop entry.
  QGuiApplication::setDesktopFileName(u"org.ruseng.RusEng"_qs);
  const auto qt_translation = ruseng::LoadQtTranslation(QLocale::system());
  TForm1 Form1;
  Form1.show();
  return app->exec();
}
