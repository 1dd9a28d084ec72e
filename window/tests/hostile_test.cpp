// The check command on inputs a user can paste but should not break the
// window: 50 MB of text, characters outside the BMP, unpaired surrogates, NUL
// characters and the text of an earlier report. Each test ends with a further
// check and the exit button, so a window left stuck or broken fails too.
#include <QClipboard>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <cstdint>
#include <initializer_list>
#include <memory>

#include "form1.h"
#include "sample_text.h"

namespace {

// The five counts a report must show.
struct TExpected {
  std::uint64_t eng = 0;
  std::uint64_t rus = 0;
  std::uint64_t znak = 0;
  std::uint64_t mathz = 0;
  std::uint64_t probel = 0;

  std::uint64_t Length() const { return eng + rus + znak + mathz + probel; }
  TExpected operator*(std::uint64_t n) const {
    return {eng * n, rus * n, znak * n, mathz * n, probel * n};
  }
};

// True when rus / (eng + rus) is an exact half percent, the one case where the
// rounding below is not the window's.
bool IsHalfPercent(const TExpected& c) {
  const std::uint64_t letters = c.eng + c.rus;
  return letters != 0 && (200 * c.rus) % (2 * letters) == letters;
}

// The whole percentage of Cyrillic letters among all letters, half up.
QString PercentOf(const TExpected& c) {
  const std::uint64_t letters = c.eng + c.rus;
  const std::uint64_t percent = letters == 0 ? 0 : (200 * c.rus + letters) / (2 * letters);
  return QString::number(percent) + u'%';
}

// The seven-line report as the label and the memo show it.
QString ReportOf(const TExpected& c) {
  return u"Англиских букв %1\nРусских букв %2\nЗнаков %3\n"
         u"Цифр и (мат знаков 0-9,%,/,+,-,*,\\)  %4\nВсего пробелов %5\n"
         u"Всего длина текста %6\nПроцентное соотношение RUS/ENG = %7"_qs.arg(
             QString::number(c.eng), QString::number(c.rus), QString::number(c.znak),
             QString::number(c.mathz), QString::number(c.probel), QString::number(c.Length()),
             PercentOf(c));
}

// The counts of a text made only of ASCII, Cyrillic А-я and line breaks,
// character by character; a break (LF, CR or CR LF) is CR LF, two spaces.
TExpected CountOf(QStringView text) {
  TExpected c;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t ch = text[i].unicode();
    if (ch == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') continue;
    if (ch == u'\n' || ch == u'\r') {
      c.probel += 2;
    } else if ((ch >= u'A' && ch <= u'Z') || (ch >= u'a' && ch <= u'z')) {
      ++c.eng;
    } else if (ch >= u'\u0410' && ch <= u'\u044F') {
      ++c.rus;
    } else if ((ch >= u'0' && ch <= u'9') || QStringView(u"+^-/*()\\").contains(QChar(ch))) {
      ++c.mathz;
    } else if (ch <= u' ') {
      ++c.probel;
    } else {
      ++c.znak;
    }
  }
  return c;
}

// Puts `text` on the clipboard and pastes it over the memo's whole content,
// as a user does with Ctrl+A, Ctrl+V.
void PasteOver(QPlainTextEdit* memo, const QString& text) {
  QApplication::clipboard()->setText(text);
  QTest::keySequence(memo, QKeySequence::SelectAll);
  QTest::keySequence(memo, QKeySequence::Paste);
}

// What the message box showed, and the label while it was open.
struct TBoxSeen {
  bool shown = false;
  QString text;
  QString label;
};

// Clicks the check button and answers the message box with OK.
TBoxSeen ClickCheck(TForm1& form) {
  TBoxSeen seen;
  QTimer answer;
  answer.setSingleShot(true);
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->button(QMessageBox::Ok)) return;
    seen.shown = true;
    seen.text = box->text();
    seen.label = form.Label1->text();
    box->button(QMessageBox::Ok)->click();
  });
  answer.start(0);
  QTest::mouseClick(form.Button1, Qt::LeftButton);
  return seen;
}

// Checks the memo's text and compares all three places with `expected`.
void CheckReports(TForm1& form, const TExpected& expected) {
  QVERIFY2(!IsHalfPercent(expected), "choose counts away from a half percent");
  const QString report = ReportOf(expected);
  const TBoxSeen seen = ClickCheck(form);
  QVERIFY(seen.shown);
  QCOMPARE(seen.text, PercentOf(expected));
  QCOMPARE(seen.label, report);
  QCOMPARE(form.Memo1->toPlainText(), report);
  QCOMPARE(form.MemoText(), form.Label1Caption());
}

// A further check of a small text gives its report, and the exit button
// still closes the window.
void VerifyStillUsable(TForm1& form) {
  if (QTest::currentTestFailed()) return;
  PasteOver(form.Memo1, u"ab\nв"_qs);
  CheckReports(form, {.eng = 2, .rus = 1, .probel = 2});
  if (QTest::currentTestFailed()) return;
  QTest::mouseClick(form.Button2, Qt::LeftButton);
  QVERIFY(!form.isVisible());
}

QString Repeated(QChar c, qsizetype n) { return QString(n, c); }
QString Chars(std::initializer_list<QChar> chars) {
  return QString(chars.begin(), qsizetype(chars.size()));
}

}  // namespace

Q_DECLARE_METATYPE(TExpected)

class THostileTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void FiftyMegabytesPasted();
  void OddCharactersPasted_data();
  void OddCharactersPasted();
  void EarlierReportPasted_data();
  void EarlierReportPasted();

 private:
  std::unique_ptr<TForm1> form_;
};

void THostileTest::init() {
  form_ = std::make_unique<TForm1>();
  form_->show();
  QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
}

void THostileTest::cleanup() {
  form_.reset();
  QApplication::clipboard()->clear();
}

void THostileTest::FiftyMegabytesPasted() {
  // 22 Cyrillic and 11 Latin letters, 3 signs, 6 digits and signs of sums,
  // 8 spaces and a tab.
  const QString unit = u"Съешь же этих мягких булок, and drink tea 12+3=15.\t"_qs;
  const TExpected unit_counts{.eng = 11, .rus = 22, .znak = 3, .mathz = 6, .probel = 9};
  QCOMPARE(std::uint64_t(unit.size()), unit_counts.Length());
  // Lines of two units and a break, up to 50 MiB of Text, the last line
  // ending with its break too.
  const qsizetype line_bytes = 2 * unit.size() + 2;
  const qsizetype lines = (50 * 1024 * 1024 + line_bytes - 1) / line_bytes;
  TExpected expected = unit_counts * (2 * std::uint64_t(lines));
  expected.probel += 2 * std::uint64_t(lines);

  PasteOver(form_->Memo1, (unit + unit + u'\n').repeated(lines));
  QCOMPARE(form_->Memo1->document()->blockCount(), lines + 1);

  CheckReports(*form_, expected);
  VerifyStillUsable(*form_);
}

void THostileTest::OddCharactersPasted_data() {
  QTest::addColumn<QString>("memo");
  QTest::addColumn<QByteArray>("text");  // the Text the memo holds
  QTest::addColumn<TExpected>("expected");
  const QChar high(0xD800);
  const QChar last_high(0xDBFF);
  const QChar low(0xDC00);
  const QChar nul(0);
  const auto bytes = [](const char* s, qsizetype n) { return QByteArray(s, n); };

  // Outside the BMP: a surrogate pair is one character, one "?".
  QTest::newRow("astral between letters")
      << u"a\U0001F600б"_qs << bytes("a?\xE1", 3) << TExpected{.eng = 1, .rus = 1, .znak = 1};
  QTest::newRow("astral letters") << u"\U0001D400\U00010330\U0001F600"_qs << bytes("???", 3)
                                  << TExpected{.znak = 3};
  QTest::newRow("astral at both ends")
      << u"\U0001F600абв\U0001F600"_qs << bytes("?\xE0\xE1\xE2?", 5)
      << TExpected{.rus = 3, .znak = 2};
  QTest::newRow("astral around a break")
      << u"\U0001F600\n\U0001F600"_qs << bytes("?\r\n?", 4) << TExpected{.znak = 2, .probel = 2};
  // The mark composes with nothing and has no form of its own.
  QTest::newRow("astral with a combining mark")
      << u"\U0001F600\u0301"_qs << bytes("??", 2) << TExpected{.znak = 2};
  QTest::newRow("100000 astral") << u"\U0001F600"_qs.repeated(100000) + u"ab"_qs
                                 << QByteArray(100000, '?') + "ab"
                                 << TExpected{.eng = 2, .znak = 100000};

  // Unpaired surrogates: each one "?".
  QTest::newRow("lone high at the end")
      << u"ab"_qs + high << bytes("ab?", 3) << TExpected{.eng = 2, .znak = 1};
  QTest::newRow("lone low at the start")
      << low + u"ab"_qs << bytes("?ab", 3) << TExpected{.eng = 2, .znak = 1};
  // The second high pairs with the low: one lone half, one astral character.
  QTest::newRow("high high low") << Chars({high, high, low}) << bytes("??", 2)
                                 << TExpected{.znak = 2};
  QTest::newRow("low then high") << Chars({low, high}) << bytes("??", 2) << TExpected{.znak = 2};
  QTest::newRow("lone high before a break")
      << high + u"\nв"_qs << bytes("?\r\n\xE2", 4) << TExpected{.rus = 1, .znak = 1, .probel = 2};
  QTest::newRow("lone high before Cyrillic")
      << last_high + u"я"_qs << bytes("?\xFF", 2) << TExpected{.rus = 1, .znak = 1};
  QTest::newRow("100000 lone highs")
      << Repeated(last_high, 100000) + u"в"_qs << QByteArray(100000, '?') + "\xE2"
      << TExpected{.rus = 1, .znak = 100000};

  // NUL: byte 00, a space.
  QTest::newRow("one NUL") << QString(nul) << bytes("\0", 1) << TExpected{.probel = 1};
  QTest::newRow("NUL between letters") << u"a"_qs + nul + u"б"_qs << bytes("a\0\xE1", 3)
                                       << TExpected{.eng = 1, .rus = 1, .probel = 1};
  QTest::newRow("NULs at both ends") << Chars({nul, nul}) + u"ab"_qs + nul << bytes("\0\0ab\0", 5)
                                     << TExpected{.eng = 2, .probel = 3};
  QTest::newRow("NUL around a break")
      << Chars({nul, u'\n', nul}) << bytes("\0\r\n\0", 4) << TExpected{.probel = 4};
  QTest::newRow("100000 NULs") << Repeated(nul, 100000) + u"в"_qs
                               << QByteArray(100000, '\0') + "\xE2"
                               << TExpected{.rus = 1, .probel = 100000};
}

void THostileTest::OddCharactersPasted() {
  QFETCH(QString, memo);
  QFETCH(QByteArray, text);
  QFETCH(TExpected, expected);
  QCOMPARE(std::uint64_t(text.size()), expected.Length());

  PasteOver(form_->Memo1, memo);
  QCOMPARE(QByteArray::fromStdString(form_->MemoText()), text);

  CheckReports(*form_, expected);
  VerifyStillUsable(*form_);
}

void THostileTest::EarlierReportPasted_data() {
  QTest::addColumn<QString>("earlier");  // the text whose report is pasted
  QTest::addColumn<int>("copies");
  QTest::addColumn<bool>("crlf");  // as a program that writes CR LF copies it
  QTest::newRow("one report") << u"abв"_qs << 1 << false;
  QTest::newRow("one report, CR LF") << u"abв"_qs << 1 << true;
  QTest::newRow("report of the sample") << ruseng::SampleText() << 1 << false;
  QTest::newRow("three reports, CR LF") << ruseng::SampleText() << 3 << true;
}

void THostileTest::EarlierReportPasted() {
  QFETCH(QString, earlier);
  QFETCH(int, copies);
  QFETCH(bool, crlf);
  PasteOver(form_->Memo1, earlier);
  QVERIFY(ClickCheck(*form_).shown);

  // The report as the user selects and copies it from the memo.
  QString report = form_->Memo1->toPlainText();
  QCOMPARE(report.count(u'\n'), 6);
  if (crlf) report.replace(u'\n', u"\r\n"_qs);
  QStringList pasted(copies, report);
  const QString memo = pasted.join(crlf ? u"\r\n"_qs : u"\n"_qs);
  PasteOver(form_->Memo1, memo);

  CheckReports(*form_, CountOf(memo));
  VerifyStillUsable(*form_);
}

QTEST_MAIN(THostileTest)
#include "hostile_test.moc"
