// window_memo_bench [--line-mib=N] [--paste-mib=N] [--keys=N]
// What the memo costs a user on huge texts, in the window as it runs:
//   - a keystroke in the middle of one single line of N MiB (5 by default),
//     from the key press until the memo has laid out and painted the change;
//   - the idle memo holding that line with the focus: the longest stall of
//     the event loop over three seconds, with the caret blinking, beside the
//     same with the focus on a button;
//   - Ctrl+A, Ctrl+V of N MiB (50 by default) of text in lines, until painted.
// Beside the keystroke, the floor under it: one layout of the whole line by
// Qt's text layout at the memo's width, which the memo redoes on every edit
// of a paragraph.
// Each figure is checked first (the typed character is in the memo, the
// pasted text is the memo's content). Prints medians; the window is
// offscreen.
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "form1.h"

namespace {

using TClock = std::chrono::steady_clock;

double Ms(TClock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Runs posted events, layout and painting included, until none are left.
void Settle() {
  QApplication::sendPostedEvents();
  QApplication::processEvents();
  QApplication::sendPostedEvents();
}

// Sends a key press and release to `widget`, as typing does.
void Type(QWidget* widget, int key, const QString& text,
          Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
  QApplication::sendEvent(widget, &press);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
  QApplication::sendEvent(widget, &release);
}

// The longest gap between the ticks of a 10 ms timer over `seconds`, in ms.
double LongestStall(double seconds) {
  QTimer tick;
  tick.setInterval(10);
  TClock::time_point last = TClock::now();
  double longest = 0;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const TClock::time_point now = TClock::now();
    longest = std::max(longest, Ms(now - last));
    last = now;
  });
  tick.start();
  QElapsedTimer elapsed;
  elapsed.start();
  while (double(elapsed.elapsed()) < seconds * 1000) {
    QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  }
  return longest;
}

// Words of both alphabets and spaces, no line break, at least `bytes` long.
QString OneLine(std::size_t bytes) {
  const QString words = u"мягких булок and drink tea 12+3=15, "_qs;
  return words.repeated(static_cast<qsizetype>(bytes / words.size() + 1));
}

bool ParseCount(const char* arg, const char* name, unsigned long& value) {
  const std::size_t len = std::strlen(name);
  if (std::strncmp(arg, name, len) != 0) return false;
  char* end = nullptr;
  value = std::strtoul(arg + len, &end, 10);
  return end != arg + len && *end == '\0' && value > 0;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned long line_mib = 5;
  unsigned long paste_mib = 50;
  unsigned long keys = 7;
  for (int i = 1; i < argc; ++i) {
    if (!ParseCount(argv[i], "--line-mib=", line_mib) &&
        !ParseCount(argv[i], "--paste-mib=", paste_mib) && !ParseCount(argv[i], "--keys=", keys)) {
      std::fprintf(stderr, "usage: window_memo_bench [--line-mib=N] [--paste-mib=N] [--keys=N]\n");
      return 2;
    }
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  TForm1 form;
  form.show();
  form.activateWindow();
  Settle();
  QPlainTextEdit* memo = form.Memo1;

  // Keystrokes in the middle of one long line, each until painted.
  const QString line = OneLine(std::size_t{line_mib} << 20);
  memo->setPlainText(line);
  memo->setFocus();
  QTextCursor cursor = memo->textCursor();
  cursor.setPosition(static_cast<int>(line.size() / 2));
  memo->setTextCursor(cursor);
  Settle();
  std::vector<double> key_ms;
  for (unsigned long i = 0; i <= keys; ++i) {
    const TClock::time_point start = TClock::now();
    Type(memo, Qt::Key_X, u"x"_qs);
    Settle();
    memo->viewport()->repaint();
    const double ms = Ms(TClock::now() - start);
    if (i > 0) key_ms.push_back(ms);  // the first is untimed
  }
  if (memo->document()->characterCount() != line.size() + qsizetype(keys) + 2) {
    std::fprintf(stderr, "window_memo_bench: the typed characters are not in the memo\n");
    return 1;
  }
  std::printf("memo: one line of %lu MiB (%lld characters), word wrap on\n", line_mib,
              static_cast<long long>(line.size()));
  std::printf("%-48s %10.1f ms (median of %lu)\n", "keystroke in its middle, until painted",
              Median(key_ms), keys);
  QTextLayout layout(line, memo->font());
  QTextOption wrap;
  wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(wrap);
  std::vector<double> layout_ms;
  int line_count = 0;
  for (int i = 0; i < 3; ++i) {
    const TClock::time_point start = TClock::now();
    layout.beginLayout();
    for (line_count = 0;; ++line_count) {
      QTextLine text_line = layout.createLine();
      if (!text_line.isValid()) break;
      text_line.setLineWidth(memo->viewport()->width());
    }
    layout.endLayout();
    layout_ms.push_back(Ms(TClock::now() - start));
  }
  std::printf("%-48s %10.1f ms (%d lines)\n", "floor: one layout of the line (QTextLayout)",
              Median(layout_ms), line_count);
  std::printf("%-48s %10.1f ms\n", "idle 3 s, focus in the memo: longest stall", LongestStall(3));
  form.Button1->setFocus();
  Settle();
  std::printf("%-48s %10.1f ms\n", "idle 3 s, focus on a button: longest stall", LongestStall(3));

  // Ctrl+A, Ctrl+V of many lines.
  memo->setFocus();
  memo->setPlainText(u"sample"_qs);
  Settle();
  const QString lines =
      (u"Съешь же этих мягких булок, and drink tea 12+3=15.\n"_qs)
          .repeated(static_cast<qsizetype>((std::size_t{paste_mib} << 20) / 52 + 1));
  QApplication::clipboard()->setText(lines);
  const TClock::time_point start = TClock::now();
  Type(memo, Qt::Key_A, QString(), Qt::ControlModifier);
  Type(memo, Qt::Key_V, QString(), Qt::ControlModifier);
  Settle();
  const double paste_ms = Ms(TClock::now() - start);
  if (memo->document()->blockCount() != lines.count(u'\n') + 1) {
    std::fprintf(stderr, "window_memo_bench: the paste did not reach the memo\n");
    return 1;
  }
  std::printf(
      "%-48s %10.1f ms\n",
      qPrintable(QString::asprintf("Ctrl+A, Ctrl+V of %lu MiB in lines, until painted", paste_mib)),
      paste_ms);
  return 0;
}
