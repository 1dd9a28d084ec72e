// The program's one window: a prompt above the memo, and the check and exit
// buttons below it.
#pragma once

#include <QWidget>

#include "ruseng/census.h"

class QFrame;
class QLabel;
class QPlainTextEdit;
class QPushButton;

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  explicit TForm1(QWidget* parent = nullptr);

  // The controls, top to bottom; the buttons sit on Panel1.
  QLabel* Label1;
  QLabel* Label3;
  QPlainTextEdit* Memo1;
  QFrame* Panel1;
  QPushButton* Button1;
  QPushButton* Button2;

  // The check command: counts the memo's text, shows the report in Label1
  // and the percentage in a message box, then puts the report into the memo.
  void Button1Click(QObject* Sender);
  // The exit command: closes the window, which ends the program.
  void Button2Click(QObject* Sender);

  // The memo's whole content as a Text: lines joined by CR LF, no break after
  // the last line unless the user typed one, soft breaks of word wrap left out.
  ruseng::TText MemoText() const;
  // Makes `text` the memo's whole content as one undoable edit, the cursor at
  // its end; leaves the memo (its undo history and cursor) alone when it
  // already holds that text.
  void SetMemoText(const ruseng::TText& text);
  // The same, with `current` the memo's Text as MemoText() read it, while the
  // memo has not changed since: the memo is not read again.
  void SetMemoText(const ruseng::TText& text, const ruseng::TText& current);

  // Label1's caption, read back exactly as it was set.
  const ruseng::TText& Label1Caption() const { return label1_caption_; }
  void SetLabel1Caption(const ruseng::TText& caption);

  // A text of this many characters or more takes long enough to paste or
  // check that the busy cursor shows meanwhile.
  static constexpr int kLongText = 1 << 20;

  // Puts the window at its own place, (340, 139), and size, 862 x 613 (at 96
  // dpi), when the whole frame fits its screen's available area; otherwise
  // moves it up and left just enough, then shrinks it to the area if it is
  // still too big, so that all of it, Panel1 included, shows.
  void KeepOnScreen();

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Has Qt keep the laid-out glyphs of the paragraph that holds the caret
  // when it is long, and of no other.
  void KeepCaretParagraphLaidOut();

  // Shows `message` in a modal box centred on the screen, with no icon and one
  // OK button, and returns when it is dismissed.
  void ShowMessage(const ruseng::TText& message);

  ruseng::TText label1_caption_;
  // Whether the window manager's frame was known when the window was last
  // kept on the screen.
  bool frame_known_ = false;
  // Whether the window has been placed for good, at its first paint.
  bool placed_ = false;
  // The window's own frame position and client size.
  QRect own_place_;
  // The number of the paragraph whose layout Qt keeps, or -1.
  int laid_out_block_ = -1;
};
