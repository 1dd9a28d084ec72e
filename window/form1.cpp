#include "form1.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QFontDatabase>
#include <QFrame>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QVBoxLayout>
#include <exception>

#include "application_title.h"
#include "qt_bridge.h"
#include "sample_text.h"
#include "screen_fit.h"

using ruseng::DisplayTextFromText;
using ruseng::SampleText;
using ruseng::TextFromQString;
using ruseng::TText;

namespace {

// Runs an event handler the way the platform's default handler would: a
// failure ends the handler (its strings are released on the way out) and is
// shown in a message box, and the program goes on running.
template <typename THandler>
void RunHandler(THandler handler) {
  try {
    handler();
  } catch (const std::exception& failure) {
    QMessageBox::critical(nullptr, ruseng::ApplicationTitle(),
                          QString::fromLocal8Bit(failure.what()));
  }
}

// The window's sizes are given for 96 dpi. Qt's high-dpi scaling already turns
// the screen's device pixel ratio into 96-dpi logical pixels; what remains is
// the part of the logical dpi it leaves to the program (1 on most systems).
class TScale {
 public:
  explicit TScale(const QScreen* screen)
      : factor_(screen ? screen->logicalDotsPerInch() / 96.0 : 1.0) {}
  int operator()(int pixels) const { return qRound(pixels * factor_); }
  QPoint operator()(int x, int y) const { return {(*this)(x), (*this)(y)}; }
  QRect operator()(int x, int y, int w, int h) const {
    return {(*this)(x), (*this)(y), (*this)(w), (*this)(h)};
  }

 private:
  qreal factor_;
};

// The desktop's own sans family at 8 points.
QFont WindowFont() {
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setPointSize(8);
  return font;
}

// A label that takes the height of its lines and the width of the window.
QLabel* NewTopLabel(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(false);
  // Ignored: a long line is clipped rather than holding the window wide.
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  return label;
}

// The check command's message box: the text, no icon, one OK button. The
// title is passed as it is, so the platform adds nothing.
class TMessageBox : public QMessageBox {
 public:
  TMessageBox(const QString& text, QWidget* window)
      : QMessageBox(QMessageBox::NoIcon, ruseng::ApplicationTitle(), text, QMessageBox::Ok,
                    window) {
    setTextFormat(Qt::PlainText);
    setWindowModality(Qt::ApplicationModal);
    // Some styles give dialog buttons icons.
    button(QMessageBox::Ok)->setIcon(QIcon());
    // Sized to its text alone, the box is too narrow for a title bar to show
    // the title beside its icon and buttons.
    const TScale scale(window->screen());
    if (auto* label = findChild<QLabel*>(u"qt_msgbox_label"_qs)) {
      label->setMinimumWidth(fontMetrics().horizontalAdvance(windowTitle()) + scale(kTitleBarRoom));
    }
    QApplication::instance()->installEventFilter(this);
  }

  // What a title bar takes beside the title: an icon, three buttons and
  // margins, at 96 dpi.
  static constexpr int kTitleBarRoom = 4 * 24 + 16;

 protected:
  void showEvent(QShowEvent* event) override {
    QMessageBox::showEvent(event);
    // Transient for the window, so that it is never minimised away from it,
    // yet centred on the screen rather than on the window, as Qt would place
    // it. Its own frame is not known yet: take the window's.
    const QWidget* window = parentWidget()->window();
    const QMargins margins = ruseng::FrameMargins(*window);
    QRect frame = geometry().marginsAdded(margins);
    frame.moveCenter(window->screen()->availableGeometry().center());
    // The client area, as KeepOnScreen() places the window's.
    setGeometry(frame.marginsRemoved(margins));
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    // A key held down since before the box opened (Enter on the check
    // button) repeats into it and would dismiss it unread.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->isAutoRepeat()) {
      if (auto* widget = qobject_cast<QWidget*>(watched); widget && widget->window() == this) {
        return true;
      }
    }
    return QMessageBox::eventFilter(watched, event);
  }
};

// Shows the busy cursor while it lives, when `busy`.
class TBusyCursor {
 public:
  explicit TBusyCursor(bool busy) : busy_(busy) {
    if (busy_) QApplication::setOverrideCursor(Qt::WaitCursor);
  }
  ~TBusyCursor() {
    if (busy_) QApplication::restoreOverrideCursor();
  }
  TBusyCursor(const TBusyCursor&) = delete;
  TBusyCursor& operator=(const TBusyCursor&) = delete;

 private:
  bool busy_;
};

// The memo: a plain text edit that shows the busy cursor while a long text is
// pasted or dropped into it.
class TMemo : public QPlainTextEdit {
 public:
  using QPlainTextEdit::QPlainTextEdit;

 protected:
  void insertFromMimeData(const QMimeData* source) override {
    const TBusyCursor busy(source->hasText() && source->text().size() >= TForm1::kLongText);
    QPlainTextEdit::insertFromMimeData(source);
  }
};

// The window as a screen reader meets it: a window rather than a bare client
// area, holding the prompt, the memo and the panel with the buttons. Label3
// shows nothing and is left out.
class TForm1Accessible : public QAccessibleWidget {
 public:
  explicit TForm1Accessible(TForm1* form) : QAccessibleWidget(form, QAccessible::Window) {}

  int childCount() const override { return int(Children().size()); }
  QAccessibleInterface* child(int index) const override {
    const QList<QWidget*> children = Children();
    return index >= 0 && index < children.size()
               ? QAccessible::queryAccessibleInterface(children[index])
               : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    return child ? int(Children().indexOf(child->object())) : -1;
  }

 private:
  QList<QWidget*> Children() const {
    const auto* form = static_cast<const TForm1*>(widget());
    return {form->Label1, form->Memo1, form->Panel1};
  }
};

// Panel1 is a group of controls, not a frame of its own.
QAccessibleInterface* AccessibleOf(const QString& class_name, QObject* object) {
  if (class_name == u"TForm1"_qs) return new TForm1Accessible(static_cast<TForm1*>(object));
  if (auto* form = qobject_cast<TForm1*>(object->parent()); form && object == form->Panel1) {
    return new QAccessibleWidget(form->Panel1, QAccessible::Grouping);
  }
  return nullptr;
}

}  // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
  // On the application, so that the message box uses it too, and on the window
  // itself: the application's change reaches a window already made only when
  // events are next processed, after the controls below have taken their sizes
  // (Label3's height) from the old font.
  static const bool accessible_installed = (QAccessible::installFactory(&AccessibleOf), true);
  Q_UNUSED(accessible_installed);
  QApplication::setFont(WindowFont());
  setFont(QApplication::font());
  const TScale scale(screen());

  setWindowTitle(u"RUS/ENG"_qs);
  setWindowIcon(QIcon(u":/org.ruseng.RusEng.svg"_qs));
  QPalette face = palette();
  face.setColor(QPalette::Window, face.color(QPalette::Button));
  setPalette(face);

  Label1 = NewTopLabel(this);
  Label3 = NewTopLabel(this);
  Label3->setMinimumHeight(Label3->fontMetrics().height());

  Memo1 = new TMemo(this);
  Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Tab moves the focus on; a pasted tab stays in the text.
  Memo1->setTabChangesFocus(true);
  Memo1->setPlainText(SampleText());
  // The prompt names the memo for a screen reader, and Label1 (the prompt,
  // later the report) describes it.
  Memo1->setAccessibleName(u"Текст на проверку Рус/Англиский"_qs);
  Label1->setBuddy(Memo1);
  // The scroll bars, always off, would still stand in the accessibility tree
  // as the memo's children: they are kept aside in a hidden widget of the
  // window (so they are deleted with it), outside the memo.
  auto* unused = new QWidget(this);
  unused->hide();
  for (QScrollBar* bar : {Memo1->horizontalScrollBar(), Memo1->verticalScrollBar()}) {
    bar->parentWidget()->setParent(unused);
  }
  connect(Memo1, &QPlainTextEdit::cursorPositionChanged, this, &TForm1::KeepCaretParagraphLaidOut);
  // Undo and redo reach the memo from anywhere in the window (after a check
  // the focus is on Button1), and the focus stays where it is. With the focus
  // in the memo, the memo takes the keys itself.
  new QShortcut(QKeySequence::Undo, this, Memo1, &QPlainTextEdit::undo);
  new QShortcut(QKeySequence::Redo, this, Memo1, &QPlainTextEdit::redo);

  Panel1 = new QFrame(this);
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
  Panel1->setFixedHeight(scale(41));
  // The window can get no narrower than both buttons and their margins.
  Panel1->setMinimumWidth(scale(96 + 75 + 8));
  Panel1->setAccessibleName(u"Команды"_qs);

  Button1 = new QPushButton(u"Проверка"_qs, Panel1);
  Button1->setGeometry(scale(8, 8, 75, 25));
  Button1->installEventFilter(this);
  connect(Button1, &QPushButton::clicked, this,
          [this] { RunHandler([this] { Button1Click(Button1); }); });

  Button2 = new QPushButton(u"Выход"_qs, Panel1);
  Button2->setGeometry(scale(96, 8, 75, 25));
  Button2->installEventFilter(this);
  connect(Button2, &QPushButton::clicked, this,
          [this] { RunHandler([this] { Button2Click(Button2); }); });

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(Label1);
  layout->addWidget(Label3);
  layout->addWidget(Memo1, 1);
  layout->addWidget(Panel1);

  SetLabel1Caption(ruseng::TextFromUnicode(u"Текст на проверку Рус/Англиский").text);

  setTabOrder(Memo1, Button1);
  setTabOrder(Button1, Button2);
  Memo1->setFocus();

  own_place_ = QRect(scale(340, 139), QSize(scale(862), scale(613)));
  KeepOnScreen();
}

void TForm1::KeepOnScreen() {
  const QScreen* on = screen();
  if (!on) return;
  // Before a window manager has framed the window its frame is unknown: take
  // the frame the window's outer size of 870 x 640 gives.
  QMargins frame = ruseng::FrameMargins(*this);
  frame_known_ = !frame.isNull();
  if (!frame_known_) {
    const TScale scale(on);
    frame = QMargins(scale(4), scale(23), scale(4), scale(4));
  }
  const QRect fitted = ruseng::FitFrame(
      QRect(own_place_.topLeft(), own_place_.size().grownBy(frame)), on->availableGeometry());
  // The client area, which setGeometry() places whether or not the frame is
  // known yet; move() would place the frame by what Qt last knew of it.
  setGeometry(fitted.marginsRemoved(frame));
}

bool TForm1::event(QEvent* event) {
  // Placed again, from its first showing until its first paint, as the
  // window manager frames it: until then the frame was only estimated. Under
  // X11 the frame is known by the first paint. Later moves and sizes are the
  // user's.
  if (!placed_) {
    switch (event->type()) {
      case QEvent::Show:
      case QEvent::Move:
      case QEvent::Resize:
        if (isVisible() && !frame_known_) KeepOnScreen();
        break;
      case QEvent::Paint:
      case QEvent::WindowActivate:
        if (!frame_known_) KeepOnScreen();
        placed_ = true;
        break;
      default:
        break;
    }
  }
  return QWidget::event(event);
}

void TForm1::Button1Click(QObject* /*Sender*/) {
  const bool long_text = Memo1->document()->characterCount() > kLongText;
  ruseng::TntStr result;
  // Read once: the modal box keeps the memo as it is, so this Text is also
  // what the report is compared with before it goes into the memo.
  TText memo;
  {
    const TBusyCursor busy(long_text);
    memo = MemoText();
    ruseng::AnalyzeText(memo, result);
    SetLabel1Caption(result.ReportText);
  }
  ShowMessage(result.PercentText);
  const TBusyCursor busy(long_text);
  SetMemoText(Label1Caption(), memo);
}

void TForm1::KeepCaretParagraphLaidOut() {
  // The caret's blink repaints the paragraph that holds it, and Qt's text
  // layout drops a paragraph's shaped glyphs after laying it out unless told
  // to keep them: a paragraph of megabytes was shaped anew on every blink
  // (Qt 6.4). Kept for a long paragraph while the caret is in it. Blocks are
  // told apart by number, which stays safe to look up after an edit.
  const QTextBlock block = Memo1->textCursor().block();
  if (block.blockNumber() == laid_out_block_) return;
  const QTextBlock before = Memo1->document()->findBlockByNumber(laid_out_block_);
  if (before.isValid() && before.layout()) before.layout()->setCacheEnabled(false);
  laid_out_block_ = -1;
  if (block.length() >= kLongText / 64 && block.layout()) {
    block.layout()->setCacheEnabled(true);
    laid_out_block_ = block.blockNumber();
  }
}

void TForm1::Button2Click(QObject* /*Sender*/) { close(); }

TText TForm1::MemoText() const {
  // The raw text keeps a no-break space as it is (the plain text turns it into
  // a space) and separates paragraphs by U+2029, with none after the last.
  return TextFromQString(Memo1->document()->toRawText()).text;
}

void TForm1::SetMemoText(const TText& text) { SetMemoText(text, MemoText()); }

void TForm1::SetMemoText(const TText& text, const TText& current) {
  const QString shown = DisplayTextFromText(text);
  if (TextFromQString(shown).text == current) return;
  // One undoable edit, so that undo brings the replaced text back and redo
  // the new one; setPlainText() would clear the undo history.
  QTextCursor cursor(Memo1->document());
  cursor.beginEditBlock();
  cursor.select(QTextCursor::Document);
  cursor.insertText(shown);
  cursor.endEditBlock();
  Memo1->setTextCursor(cursor);
}

void TForm1::SetLabel1Caption(const TText& caption) {
  label1_caption_ = caption;
  Label1->setText(DisplayTextFromText(caption));
  Memo1->setAccessibleDescription(Label1->text());
  // Lay out now, so the label has its new height before anything that follows
  // (the message box) runs its own event loop.
  layout()->activate();
}

void TForm1::ShowMessage(const TText& message) {
  TMessageBox box(DisplayTextFromText(message), this);
  box.exec();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  // Qt's push buttons take Enter only in dialogs; here Enter and Return click
  // the focused button, as Space does. A held key clicks once.
  if (event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    const auto mods = key->modifiers() & ~Qt::KeypadModifier;
    if (auto* button = qobject_cast<QPushButton*>(watched);
        button && enter && mods == Qt::NoModifier) {
      if (!key->isAutoRepeat()) button->click();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}
