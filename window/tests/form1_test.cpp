#include "form1.h"

#include <QAccessible>
#include <QClipboard>
#include <QFontDatabase>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <functional>
#include <memory>

#include "application_title.h"
#include "qt_translation.h"
#include "screen_fit.h"

using TExitAction = std::function<void(TForm1&)>;
Q_DECLARE_METATYPE(TExitAction)
using TMemoAction = std::function<void(QPlainTextEdit*)>;
Q_DECLARE_METATYPE(TMemoAction)

namespace {

const QString kPrompt = u"Текст на проверку Рус/Англиский"_qs;

// The seven-line report as the label and the memo show it.
QString Report(int eng, int rus, int znak, int mathz, int probel, int length,
               const QString& percent) {
  return u"Англиских букв %1\nРусских букв %2\nЗнаков %3\n"
         u"Цифр и (мат знаков 0-9,%,/,+,-,*,\\)  %4\nВсего пробелов %5\n"
         u"Всего длина текста %6\nПроцентное соотношение RUS/ENG = %7"_qs.arg(
             QString::number(eng), QString::number(rus), QString::number(znak),
             QString::number(mathz), QString::number(probel), QString::number(length), percent);
}

// What the message box and the window showed while the box was open.
struct TBoxSeen {
  bool shown = false;
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::Information;
  qsizetype buttons = 0;
  bool ok_button = false;
  Qt::WindowModality modality = Qt::NonModal;
  bool transient_for_window = false;
  bool button_icon = true;
  int width = 0;
  int title_width = 0;
  bool open_after_repeat = false;
  bool busy_cursor = true;
  QPoint centre;
  QString label;
  QString memo;
  int label_height = 0;
  int memo_top = 0;
  int memo_height = 0;
};

// Runs `press`, which is to open the message box, notes the box and the window
// while it is open, and dismisses it with OK.
TBoxSeen PressAndAnswer(const TForm1& form, const std::function<void()>& press) {
  TBoxSeen seen;
  QTimer answer;
  answer.setSingleShot(true);
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    seen.shown = true;
    seen.title = box->windowTitle();
    seen.text = box->text();
    seen.icon = box->icon();
    seen.buttons = box->buttons().size();
    seen.ok_button = box->button(QMessageBox::Ok) != nullptr;
    seen.modality = box->windowModality();
    seen.transient_for_window =
        box->windowHandle() && box->windowHandle()->transientParent() == form.windowHandle();
    seen.button_icon = seen.ok_button && !box->button(QMessageBox::Ok)->icon().isNull();
    seen.width = box->width();
    seen.title_width = box->fontMetrics().horizontalAdvance(seen.title);
    seen.busy_cursor = QApplication::overrideCursor() != nullptr;
    seen.centre = box->frameGeometry().center();
    seen.label = form.Label1->text();
    seen.memo = form.Memo1->toPlainText();
    seen.label_height = form.Label1->height();
    seen.memo_top = form.Memo1->y();
    seen.memo_height = form.Memo1->height();
    // Enter held down on the check button repeats into the box.
    if (seen.ok_button) {
      QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, u"\r"_qs, true);
      QApplication::sendEvent(box->button(QMessageBox::Ok), &repeat);
    }
    seen.open_after_repeat = box->isVisible();
    if (seen.ok_button) {
      box->button(QMessageBox::Ok)->click();
    } else {
      box->reject();
    }
  });
  answer.start(0);
  press();
  return seen;
}

// Empties the memo and pastes `text` into it.
void Paste(QPlainTextEdit* memo, const QString& text) {
  memo->clear();
  memo->insertPlainText(text);
}

// A size given for 96 dpi, as the window scales it.
int Scaled(const QWidget& widget, int pixels) {
  return qRound(pixels * widget.screen()->logicalDotsPerInch() / 96.0);
}

}  // namespace

class TForm1Test : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void ApplicationTitleFromFileName_data();
  void ApplicationTitleFromFileName();
  void FreshWindow();
  void Geometry();
  void FitFrame_data();
  void FitFrame();
  void MinimumSizeKeepsBothButtons();
  void FocusAndTabOrder();
  void CheckShowsLabelThenBoxThenMemo();
  void CheckCounts_data();
  void CheckCounts();
  void CheckTwiceCountsTheFirstReport();
  void WordWrapAddsNothing();
  void SameTextLeavesMemoAlone();
  void UndoAfterCheck_data();
  void UndoAfterCheck();
  void QtTranslation_data();
  void QtTranslation();
  void BoxButtonHasNoIcon();
  void AccessibleTree();
  void BusyCursorForLongTexts_data();
  void BusyCursorForLongTexts();
  void CaretParagraphKeepsItsLayout();
  void KeysActivateFocusedButton_data();
  void KeysActivateFocusedButton();
  void ExitEndsTheProgram_data();
  void ExitEndsTheProgram();

 private:
  std::unique_ptr<TForm1> form_;
};

void TForm1Test::init() {
  form_ = std::make_unique<TForm1>();
  form_->show();
  QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
}

void TForm1Test::cleanup() { form_.reset(); }

void TForm1Test::ApplicationTitleFromFileName_data() {
  QTest::addColumn<QString>("file_name");
  QTest::addColumn<QString>("title");
  QTest::newRow("plain") << u"ruseng"_qs << u"ruseng"_qs;
  QTest::newRow("capitals") << u"RUSENG.EXE"_qs << u"Ruseng"_qs;
  QTest::newRow("mixed") << u"Counter1.exe"_qs << u"Counter1"_qs;
  QTest::newRow("first stop ends it") << u"my.app.bin"_qs << u"my"_qs;
  QTest::newRow("first lower stays") << u"rusENG"_qs << u"ruseng"_qs;
  QTest::newRow("accented first") << u"ÉCLAIR"_qs << u"Éclair"_qs;
  QTest::newRow("cyrillic") << u"ПРОВЕРКА.exe"_qs << u"Проверка"_qs;
  // A first character outside the BMP is one character, not two halves.
  QTest::newRow("surrogate pair first") << u"\U00010400\U00010400"_qs << u"\U00010400\U00010428"_qs;
  QTest::newRow("hidden") << u".hidden"_qs << QString();
  QTest::newRow("empty") << QString() << QString();
}

void TForm1Test::ApplicationTitleFromFileName() {
  QFETCH(QString, file_name);
  QFETCH(QString, title);
  QCOMPARE(ruseng::ApplicationTitleFromFileName(file_name), title);
}

void TForm1Test::FreshWindow() {
  QCOMPARE(form_->windowTitle(), u"RUS/ENG"_qs);
  // The program's own icon, drawn from its SVG at any size.
  QVERIFY(!form_->windowIcon().pixmap(64).isNull());
  QCOMPARE(form_->windowIcon().name(), QString());
  QCOMPARE(form_->Label1->text(), kPrompt);
  QVERIFY(form_->Label3->text().isEmpty());
  QCOMPARE(form_->Button1->text(), u"Проверка"_qs);
  QCOMPARE(form_->Button2->text(), u"Выход"_qs);

  // The sample: 23 lines, Cyrillic letters in three, no break after the last.
  const QTextDocument* doc = form_->Memo1->document();
  QCOMPARE(doc->blockCount(), 23);
  int cyrillic_lines = 0;
  for (QTextBlock b = doc->begin(); b != doc->end(); b = b.next()) {
    const QString line = b.text();
    cyrillic_lines += std::any_of(line.begin(), line.end(),
                                  [](QChar c) { return c.script() == QChar::Script_Cyrillic; });
  }
  QCOMPARE(cyrillic_lines, 3);
  QVERIFY(!doc->lastBlock().text().isEmpty());
  const ruseng::TText text = form_->MemoText();
  QCOMPARE(std::count(text.begin(), text.end(), '\n'), 22);

  QVERIFY(!form_->Memo1->isReadOnly());
  QCOMPARE(form_->Memo1->lineWrapMode(), QPlainTextEdit::WidgetWidth);
  QCOMPARE(form_->Memo1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  QCOMPARE(form_->Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  QCOMPARE(form_->Memo1->maximumBlockCount(), 0);

  QCOMPARE(form_->palette().color(QPalette::Window), form_->palette().color(QPalette::Button));
  QCOMPARE(QApplication::font().family(),
           QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
  QCOMPARE(QApplication::font().pointSize(), 8);
}

void TForm1Test::Geometry() {
  const TForm1& f = *form_;
  QCOMPARE(f.pos(), QPoint(Scaled(f, 340), Scaled(f, 139)));
  QCOMPARE(f.size(), QSize(Scaled(f, 862), Scaled(f, 613)));
  QCOMPARE(f.Button1->geometry(), QRect(Scaled(f, 8), Scaled(f, 8), Scaled(f, 75), Scaled(f, 25)));
  QCOMPARE(f.Button2->geometry(), QRect(Scaled(f, 96), Scaled(f, 8), Scaled(f, 75), Scaled(f, 25)));

  // Stacked from the top, full width, following the window's size.
  for (const QSize size : {f.size(), QSize(400, 300)}) {
    form_->resize(size);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const int line = f.fontMetrics().height();
    QCOMPARE(f.Label1->geometry(), QRect(0, 0, size.width(), line));
    QCOMPARE(f.Label3->geometry(), QRect(0, line, size.width(), line));
    QCOMPARE(f.Panel1->geometry(),
             QRect(0, size.height() - Scaled(f, 41), size.width(), Scaled(f, 41)));
    QCOMPARE(f.Memo1->geometry(), QRect(0, 2 * line, size.width(), f.Panel1->y() - 2 * line));
  }
}

void TForm1Test::FitFrame_data() {
  QTest::addColumn<QRect>("frame");
  QTest::addColumn<QRect>("available");
  QTest::addColumn<QRect>("fitted");
  const QRect frame(340, 139, 870, 640);
  QTest::newRow("fits") << frame << QRect(0, 0, 1920, 1080) << frame;
  QTest::newRow("fits exactly") << frame << QRect(340, 139, 870, 640) << frame;
  QTest::newRow("1366x768: up") << frame << QRect(0, 0, 1366, 768) << QRect(340, 128, 870, 640);
  QTest::newRow("task bar below") << frame << QRect(0, 0, 1366, 728) << QRect(340, 88, 870, 640);
  QTest::newRow("1024x768: up and left")
      << frame << QRect(0, 0, 1024, 768) << QRect(154, 128, 870, 640);
  // 150 % of 1920x1080, in the window's logical pixels: 1280x720.
  QTest::newRow("1280x720: up") << QRect(340, 139, 870, 640) << QRect(0, 0, 1280, 720)
                                << QRect(340, 80, 870, 640);
  // 200 % of 1280x1024: 640x512, smaller than the window every way.
  QTest::newRow("640x512: cut") << frame << QRect(0, 0, 640, 512) << QRect(0, 0, 640, 512);
  QTest::newRow("panel on top") << frame << QRect(0, 30, 1024, 600) << QRect(154, 30, 870, 600);
  QTest::newRow("panel on the left")
      << QRect(10, 10, 400, 300) << QRect(48, 0, 1000, 700) << QRect(48, 10, 400, 300);
  QTest::newRow("panel on top, small frame")
      << QRect(10, 10, 400, 300) << QRect(0, 48, 1000, 700) << QRect(10, 48, 400, 300);
  QTest::newRow("second screen") << QRect(2260, 139, 870, 640) << QRect(1920, 0, 1280, 1024)
                                 << QRect(2260, 139, 870, 640);
}

void TForm1Test::FitFrame() {
  QFETCH(QRect, frame);
  QFETCH(QRect, available);
  QFETCH(QRect, fitted);
  QCOMPARE(ruseng::FitFrame(frame, available), fitted);
}

void TForm1Test::MinimumSizeKeepsBothButtons() {
  form_->resize(1, 1);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  QApplication::processEvents();
  QCOMPARE(form_->size(), form_->minimumSizeHint().expandedTo(form_->minimumSize()));
  for (const QPushButton* button : {form_->Button1, form_->Button2}) {
    QCOMPARE(button->visibleRegion().boundingRect(), button->rect());
  }
  QVERIFY(form_->width() >= form_->Button2->geometry().right() + 1 + Scaled(*form_, 8));
}

void TForm1Test::FocusAndTabOrder() {
  QVERIFY(QTest::qWaitForWindowActive(form_.get()));
  QCOMPARE(QApplication::focusWidget(), form_->Memo1);
  const QString text = form_->Memo1->toPlainText();

  QTest::keyClick(form_->Memo1, Qt::Key_Tab);
  QCOMPARE(QApplication::focusWidget(), form_->Button1);
  QCOMPARE(form_->Memo1->toPlainText(), text);  // Tab moved on, typed nothing
  QTest::keyClick(form_->Button1, Qt::Key_Tab);
  QCOMPARE(QApplication::focusWidget(), form_->Button2);
  QTest::keyClick(form_->Button2, Qt::Key_Tab);
  QCOMPARE(QApplication::focusWidget(), form_->Memo1);
  QTest::keyClick(form_->Memo1, Qt::Key_Backtab);
  QCOMPARE(QApplication::focusWidget(), form_->Button2);
}

void TForm1Test::CheckShowsLabelThenBoxThenMemo() {
  Paste(form_->Memo1, u"ab\nвг"_qs);
  const int label_height = form_->Label1->height();
  const int memo_height = form_->Memo1->height();
  const QString report = Report(2, 2, 0, 0, 2, 6, u"50%"_qs);

  const TBoxSeen seen =
      PressAndAnswer(*form_, [&] { QTest::mouseClick(form_->Button1, Qt::LeftButton); });

  QVERIFY(seen.shown);
  // While the box is open: the label has the report and its seven lines'
  // height, the memo is shorter by as much and still holds the user's text.
  QCOMPARE(seen.label, report);
  QVERIFY(seen.label_height > 6 * label_height);
  QCOMPARE(seen.memo_top, form_->Label3->geometry().bottom() + 1);
  QCOMPARE(seen.memo_height, memo_height - (seen.label_height - label_height));
  QCOMPARE(seen.memo, u"ab\nвг"_qs);
  // The box: the percentage, the title made from this executable's name.
  QCOMPARE(seen.text, u"50%"_qs);
  QCOMPARE(seen.title, u"window_tests"_qs);
  QCOMPARE(seen.icon, QMessageBox::NoIcon);
  QCOMPARE(seen.buttons, 1);
  QVERIFY(seen.ok_button);
  QCOMPARE(seen.modality, Qt::ApplicationModal);
  QVERIFY(seen.transient_for_window);
  QVERIFY(!seen.button_icon);
  // Room for a title bar's icon and buttons beside the title.
  QVERIFY(seen.width >= seen.title_width + Scaled(*form_, 100));
  QVERIFY(seen.open_after_repeat);
  const QPoint screen_centre = form_->screen()->availableGeometry().center();
  QVERIFY2((seen.centre - screen_centre).manhattanLength() <= 2,
           qPrintable(u"box centred at %1,%2"_qs.arg(seen.centre.x()).arg(seen.centre.y())));

  // After it: the memo holds the report too, and the caption reads back exactly.
  QCOMPARE(form_->Label1->text(), report);
  QCOMPARE(form_->Memo1->toPlainText(), report);
  QCOMPARE(form_->MemoText(), form_->Label1Caption());
}

void TForm1Test::CheckCounts_data() {
  QTest::addColumn<QString>("memo");
  QTest::addColumn<QString>("report");

  QTest::newRow("empty") << QString() << Report(0, 0, 0, 0, 0, 0, u"0%"_qs);
  QTest::newRow("two lines") << u"ab\nвг"_qs << Report(2, 2, 0, 0, 2, 6, u"50%"_qs);
  // The break after the last line is part of the text: CR LF, two spaces.
  QTest::newRow("trailing break") << u"ab\nвг\n"_qs << Report(2, 2, 0, 0, 4, 8, u"50%"_qs);
  QTest::newRow("pasted CR LF") << u"ab\r\nвг"_qs << Report(2, 2, 0, 0, 2, 6, u"50%"_qs);
  QTest::newRow("one of three") << u"abв"_qs << Report(2, 1, 0, 0, 0, 3, u"33%"_qs);
  QTest::newRow("sums") << u"2+2=4%"_qs << Report(0, 0, 2, 4, 0, 6, u"0%"_qs);
  QTest::newRow("Yo is a sign") << u"Ёё"_qs << Report(0, 0, 2, 0, 0, 2, u"0%"_qs);
  // A no-break space must not turn into a space on the way out of the memo.
  QTest::newRow("no-break space") << u"a\u00A0б"_qs << Report(1, 1, 1, 0, 0, 3, u"50%"_qs);
  QTest::newRow("pasted tab") << u"a\tб"_qs << Report(1, 1, 0, 0, 1, 3, u"50%"_qs);
  // No Windows-1251 form: one "?" (a sign) each, a surrogate pair being one.
  QTest::newRow("no 1251 form") << u"日本"_qs << Report(0, 0, 2, 0, 0, 2, u"0%"_qs);
  QTest::newRow("surrogate pair") << u"a\U0001F600b"_qs << Report(2, 0, 1, 0, 0, 3, u"0%"_qs);
}

void TForm1Test::CheckCounts() {
  QFETCH(QString, memo);
  QFETCH(QString, report);
  Paste(form_->Memo1, memo);

  const TBoxSeen seen = PressAndAnswer(*form_, [&] { form_->Button1->click(); });

  QVERIFY(seen.shown);
  QCOMPARE(seen.text, report.section(u' ', -1));
  QCOMPARE(seen.label, report);
  QCOMPARE(form_->Memo1->toPlainText(), report);
}

void TForm1Test::CheckTwiceCountsTheFirstReport() {
  Paste(form_->Memo1, u"abв"_qs);
  QVERIFY(PressAndAnswer(*form_, [&] { form_->Button1->click(); }).shown);
  const QString first = form_->Memo1->toPlainText();

  const TBoxSeen seen = PressAndAnswer(*form_, [&] { form_->Button1->click(); });

  // The first report has six line breaks, two bytes each in the Text.
  QVERIFY(seen.shown);
  const QStringList lines = form_->Memo1->toPlainText().split(u'\n');
  QCOMPARE(lines.size(), 7);
  QCOMPARE(lines[4].section(u' ', -1).toInt(), first.count(u' ') + 12);
  QCOMPARE(lines[5].section(u' ', -1).toInt(), first.size() + 6);
  QCOMPARE(seen.text, lines[6].section(u' ', -1));
  QCOMPARE(form_->Label1->text(), form_->Memo1->toPlainText());
}

void TForm1Test::WordWrapAddsNothing() {
  form_->resize(200, 300);
  Paste(form_->Memo1, u"ab "_qs.repeated(199) + u"ab"_qs);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  QApplication::processEvents();
  QVERIFY(form_->Memo1->document()->firstBlock().layout()->lineCount() > 1);

  const TBoxSeen seen = PressAndAnswer(*form_, [&] { form_->Button1->click(); });

  QCOMPARE(seen.label, Report(400, 0, 0, 0, 199, 599, u"0%"_qs));
}

void TForm1Test::SameTextLeavesMemoAlone() {
  QPlainTextEdit* memo = form_->Memo1;
  Paste(memo, u"ab\nвг"_qs);
  QTextCursor cursor = memo->textCursor();
  cursor.setPosition(1);
  memo->setTextCursor(cursor);

  form_->SetMemoText("ab\r\n\xE2\xE3");

  QCOMPARE(memo->textCursor().position(), 1);
  QVERIFY(memo->document()->isUndoAvailable());

  form_->SetMemoText("x");
  QCOMPARE(memo->toPlainText(), u"x"_qs);

  // What was read before an edit says nothing about the edited memo.
  QCOMPARE(form_->MemoText(), "x");
  memo->moveCursor(QTextCursor::End);
  QTest::keyClicks(memo, u"yz"_qs);
  form_->SetMemoText("xyz");
  QCOMPARE(memo->textCursor().position(), 3);
  QVERIFY(memo->document()->isUndoAvailable());
}

// Triggers the memo's own context menu entry, "edit-undo" or "edit-redo".
static TMemoAction MenuEntry(const QString& name) {
  return [name](QPlainTextEdit* memo) {
    std::unique_ptr<QMenu> menu(memo->createStandardContextMenu());
    auto* action = menu->findChild<QAction*>(name);
    QVERIFY2(action && action->isEnabled(), qPrintable(name));
    action->trigger();
  };
}

// Types the keys into whatever has the focus.
static TMemoAction Keys(Qt::Key key, Qt::KeyboardModifiers modifiers) {
  return [=](QPlainTextEdit*) { QTest::keyClick(QApplication::focusWidget(), key, modifiers); };
}

void TForm1Test::UndoAfterCheck_data() {
  QTest::addColumn<TMemoAction>("undo");
  QTest::addColumn<TMemoAction>("redo");
  QTest::addColumn<bool>("on_button");  // the focus on Button1, as after a click on it
  const TMemoAction undo_keys = Keys(Qt::Key_Z, Qt::ControlModifier);
  const TMemoAction redo_keys = Keys(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  QTest::newRow("Ctrl+Z, Ctrl+Shift+Z in the memo") << undo_keys << redo_keys << false;
  QTest::newRow("Ctrl+Z, Ctrl+Shift+Z on Button1") << undo_keys << redo_keys << true;
  QTest::newRow("context menu") << MenuEntry(u"edit-undo"_qs) << MenuEntry(u"edit-redo"_qs)
                                << false;
}

void TForm1Test::UndoAfterCheck() {
  QFETCH(TMemoAction, undo);
  QFETCH(TMemoAction, redo);
  QFETCH(bool, on_button);
  QVERIFY(QTest::qWaitForWindowActive(form_.get()));
  QPlainTextEdit* memo = form_->Memo1;
  Paste(memo, u"ab\nвг"_qs);
  QTest::keyClicks(memo, u"x"_qs);
  if (on_button) form_->Button1->setFocus();
  QWidget* const focus = QApplication::focusWidget();
  QVERIFY(PressAndAnswer(*form_, [&] { form_->Button1->click(); }).shown);
  const QString report = Report(3, 2, 0, 0, 2, 7, u"40%"_qs);
  QCOMPARE(memo->toPlainText(), report);
  // The offscreen platform does not give the window back its activation when
  // the box is gone, as a window manager does.
  form_->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(form_.get()));
  QCOMPARE(QApplication::focusWidget(), focus);

  // The whole report is one step: undo gives the user's text back, redo the
  // report again, and undo once more goes on into the user's own edits. The
  // focus stays where it was.
  undo(memo);
  QCOMPARE(memo->toPlainText(), u"ab\nвгx"_qs);
  redo(memo);
  QCOMPARE(memo->toPlainText(), report);
  undo(memo);
  undo(memo);
  QCOMPARE(memo->toPlainText(), u"ab\nвг"_qs);
  QCOMPARE(QApplication::focusWidget(), focus);
}

void TForm1Test::QtTranslation_data() {
  QTest::addColumn<QLocale>("locale");
  QTest::addColumn<bool>("found");
  QTest::addColumn<QString>("undo");  // the memo's context menu entry
  QTest::newRow("Russian") << QLocale(QLocale::Russian, QLocale::Russia) << true
                           << u"&Отменить действие"_qs;
  QTest::newRow("Russian, Ukraine")
      << QLocale(QLocale::Russian, QLocale::Ukraine) << true << u"&Отменить действие"_qs;
  // Qt's own English is built in; there is no file for it.
  QTest::newRow("C") << QLocale::c() << false << u"&Undo"_qs;
}

void TForm1Test::QtTranslation() {
  QFETCH(QLocale, locale);
  QFETCH(bool, found);
  QFETCH(QString, undo);
  const std::unique_ptr<QTranslator> translation = ruseng::LoadQtTranslation(locale);
  QCOMPARE(translation != nullptr, found);

  const std::unique_ptr<QMenu> menu(form_->Memo1->createStandardContextMenu());
  const auto* action = menu->findChild<QAction*>(u"edit-undo"_qs);
  QVERIFY(action);
  QCOMPARE(action->text().section(u'\t', 0, 0), undo);
}

// A style whose dialog buttons carry icons.
class TIconButtonsStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* data) const override {
    if (hint == SH_DialogButtonBox_ButtonsHaveIcons) return 1;
    return QProxyStyle::styleHint(hint, option, widget, data);
  }
};

void TForm1Test::BoxButtonHasNoIcon() {
  const QString style = QApplication::style()->name();
  QApplication::setStyle(new TIconButtonsStyle);
  QMessageBox plain(QMessageBox::NoIcon, u"t"_qs, u"x"_qs, QMessageBox::Ok);
  const bool style_gives_icons = !plain.button(QMessageBox::Ok)->icon().isNull();

  const TBoxSeen seen = PressAndAnswer(*form_, [&] { form_->Button1->click(); });
  QApplication::setStyle(style);

  QVERIFY(style_gives_icons);
  QVERIFY(seen.shown);
  QVERIFY(!seen.button_icon);
}

void TForm1Test::AccessibleTree() {
  QAccessibleInterface* window = QAccessible::queryAccessibleInterface(form_.get());
  QVERIFY(window);
  QCOMPARE(window->role(), QAccessible::Window);
  QCOMPARE(window->text(QAccessible::Name), u"RUS/ENG"_qs);

  // Each control by role and name; nothing that shows nothing (Label3, the
  // memo's scroll bars), and every child's parent is the one listing it.
  const struct {
    QAccessible::Role role;
    QString name;
    int children;
  } kExpected[] = {
      {QAccessible::StaticText, kPrompt, 0},
      {QAccessible::EditableText, kPrompt, 1},  // its viewport
      {QAccessible::Grouping, u"Команды"_qs, 2},
  };
  QCOMPARE(window->childCount(), int(std::size(kExpected)));
  for (int i = 0; i < window->childCount(); ++i) {
    QAccessibleInterface* child = window->child(i);
    QCOMPARE(child->role(), kExpected[i].role);
    QCOMPARE(child->text(QAccessible::Name), kExpected[i].name);
    QCOMPARE(child->childCount(), kExpected[i].children);
    QCOMPARE(window->indexOfChild(child), i);
    QCOMPARE(child->parent(), window);
  }
  QAccessibleInterface* panel = window->child(2);
  QCOMPARE(panel->child(0)->text(QAccessible::Name), u"Проверка"_qs);
  QCOMPARE(panel->child(1)->text(QAccessible::Name), u"Выход"_qs);
  QCOMPARE(panel->child(0)->role(), QAccessible::Button);

  // The prompt labels the memo, and Label1 describes it: the report after a check.
  QAccessibleInterface* memo = window->child(1);
  const auto labels = memo->relations(QAccessible::Label);
  QCOMPARE(labels.size(), 1);
  QCOMPARE(labels.first().first->object(), form_->Label1);
  QCOMPARE(memo->text(QAccessible::Description), kPrompt);
  Paste(form_->Memo1, u"abв"_qs);
  QVERIFY(PressAndAnswer(*form_, [&] { form_->Button1->click(); }).shown);
  QCOMPARE(memo->text(QAccessible::Description), Report(2, 1, 0, 0, 0, 3, u"33%"_qs));
}

void TForm1Test::BusyCursorForLongTexts_data() {
  QTest::addColumn<int>("length");
  QTest::addColumn<bool>("busy");
  QTest::newRow("short") << 1000 << false;
  QTest::newRow("long") << TForm1::kLongText << true;
}

void TForm1Test::BusyCursorForLongTexts() {
  QFETCH(int, length);
  QFETCH(bool, busy);
  QPlainTextEdit* memo = form_->Memo1;
  // Whether the busy cursor shows while the memo's text changes.
  bool busy_seen = !busy;
  const auto note = [&] {
    busy_seen =
        QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
  };
  auto changes = connect(memo->document(), &QTextDocument::contentsChanged, note);

  // Short lines: the cost is the length, not one long paragraph's layout.
  const QString line = u"abc вгд\n"_qs;
  QApplication::clipboard()->setText(line.repeated(length / line.size() + 1));
  QTest::keySequence(memo, QKeySequence::SelectAll);
  QTest::keySequence(memo, QKeySequence::Paste);
  QVERIFY(memo->document()->characterCount() > length);
  QCOMPARE(busy_seen, busy);

  busy_seen = !busy;
  const TBoxSeen seen = PressAndAnswer(*form_, [&] { form_->Button1->click(); });
  QVERIFY(seen.shown);
  QVERIFY(!seen.busy_cursor);  // not while the box waits for the user
  QCOMPARE(busy_seen, busy);   // the report replacing the text
  disconnect(changes);
  QVERIFY(!QApplication::overrideCursor());
  QApplication::clipboard()->clear();
}

void TForm1Test::CaretParagraphKeepsItsLayout() {
  // A long paragraph between two short ones. While the caret is in the long
  // one Qt keeps its laid-out glyphs, which the caret's blink would otherwise
  // have shaped anew each time.
  QPlainTextEdit* memo = form_->Memo1;
  Paste(memo, u"ab\n"_qs + u"abc вгд "_qs.repeated(4000) + u"\nвг"_qs);
  QTextDocument* doc = memo->document();
  const auto kept = [doc](int block) {
    return doc->findBlockByNumber(block).layout()->cacheEnabled();
  };
  const auto caret_to = [memo, doc](int block) {
    memo->setTextCursor(QTextCursor(doc->findBlockByNumber(block)));
  };
  QVERIFY(!kept(0) && !kept(1) && !kept(2));  // the caret is in the last
  caret_to(1);
  QVERIFY(!kept(0) && kept(1) && !kept(2));
  caret_to(0);
  QVERIFY(!kept(0) && !kept(1) && !kept(2));
}

void TForm1Test::KeysActivateFocusedButton_data() {
  QTest::addColumn<int>("key");
  QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
  QTest::addColumn<bool>("repeat");
  QTest::addColumn<bool>("clicks");
  QTest::newRow("Return") << int(Qt::Key_Return) << Qt::KeyboardModifiers() << false << true;
  QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier)
                                << false << true;
  QTest::newRow("Space") << int(Qt::Key_Space) << Qt::KeyboardModifiers() << false << true;
  // A held key clicks once, at its first press: its repeats click no more.
  QTest::newRow("Return repeating") << int(Qt::Key_Return) << Qt::KeyboardModifiers() << true
                                    << false;
}

void TForm1Test::KeysActivateFocusedButton() {
  QFETCH(int, key);
  QFETCH(Qt::KeyboardModifiers, modifiers);
  QFETCH(bool, repeat);
  QFETCH(bool, clicks);
  QVERIFY(QTest::qWaitForWindowActive(form_.get()));
  form_->Button1->setFocus();

  const TBoxSeen seen = PressAndAnswer(*form_, [&] {
    if (repeat) {
      QKeyEvent held(QEvent::KeyPress, key, modifiers, u"\r"_qs, true);
      QApplication::sendEvent(form_->Button1, &held);
    } else {
      QTest::keyClick(form_->Button1, Qt::Key(key), modifiers);
    }
  });

  QCOMPARE(seen.shown, clicks);
  QCOMPARE(form_->Label1->text() == kPrompt, !clicks);
  if (clicks) QCOMPARE(form_->Label1->text(), form_->Memo1->toPlainText());
}

void TForm1Test::ExitEndsTheProgram_data() {
  QTest::addColumn<TExitAction>("leave");
  QTest::newRow("Button2 clicked")
      << TExitAction([](TForm1& f) { QTest::mouseClick(f.Button2, Qt::LeftButton); });
  QTest::newRow("Return on Button2") << TExitAction([](TForm1& f) {
    f.Button2->setFocus();
    QTest::keyClick(f.Button2, Qt::Key_Return);
  });
  QTest::newRow("frame close control") << TExitAction([](TForm1& f) { f.windowHandle()->close(); });
}

void TForm1Test::ExitEndsTheProgram() {
  QFETCH(TExitAction, leave);
  QTest::keyClicks(form_->Memo1, u"unchecked"_qs);

  // The event loop must end by itself, with no question asked on the way.
  QTimer::singleShot(0, form_.get(), [&] { leave(*form_); });
  QTimer::singleShot(5000, form_.get(), [] { QCoreApplication::exit(1); });
  QCOMPARE(QApplication::exec(), 0);
  QVERIFY(!form_->isVisible());
}

QTEST_MAIN(TForm1Test)
#include "form1_test.moc"
