// The window on one screen, whole, with both buttons: run once per screen
// (offscreen screens of several sizes and dpi, or a real X server with a
// window manager), the screen being the platform's.
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

#include "form1.h"
#include "screen_fit.h"

namespace {

// A size given for 96 dpi, as the window scales it.
int Scaled(const QWidget& widget, int pixels) {
  return qRound(pixels * widget.screen()->logicalDotsPerInch() / 96.0);
}

}  // namespace

class TScreenTest : public QObject {
  Q_OBJECT

 private slots:
  void WholeWindowOnScreen();
};

void TScreenTest::WholeWindowOnScreen() {
  TForm1 form;
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  // A window manager frames the window a moment after it is shown.
  QTRY_VERIFY(form.frameGeometry() != form.geometry());
  const QRect available = form.screen()->availableGeometry();

  QTRY_VERIFY2(available.contains(form.frameGeometry()),
               qPrintable(u"frame %1,%2 %3x%4 outside %5x%6"_qs.arg(form.frameGeometry().x())
                              .arg(form.frameGeometry().y())
                              .arg(form.frameGeometry().width())
                              .arg(form.frameGeometry().height())
                              .arg(available.width())
                              .arg(available.height())));
  // The window's own place is that of its frame, its own size that of its
  // client area.
  const QPoint place(Scaled(form, 340), Scaled(form, 139));
  const QSize size(Scaled(form, 862), Scaled(form, 613));
  const bool fits = available.contains(QRect(place, size.grownBy(ruseng::FrameMargins(form))));
  for (const QPushButton* button : {form.Button1, form.Button2}) {
    const QRect global(button->mapToGlobal(QPoint(0, 0)), button->size());
    QVERIFY2(available.contains(global), qPrintable(button->text()));
    QCOMPARE(button->visibleRegion().boundingRect(), button->rect());  // not cut by Panel1
  }
  if (fits) {
    QCOMPARE(form.pos(), place);
    QCOMPARE(form.size(), size);
  } else {
    // Moved or cut just enough: the frame meets the area's right or bottom edge.
    const QRect frame = form.frameGeometry();
    QVERIFY(frame.right() == available.right() || frame.bottom() == available.bottom());
  }
  qInfo("screen %dx%d available, %.0f dpi: frame at %d,%d, %dx%d; client %dx%d", available.width(),
        available.height(), form.screen()->logicalDotsPerInch() * form.devicePixelRatio(),
        form.frameGeometry().x(), form.frameGeometry().y(), form.frameGeometry().width(),
        form.frameGeometry().height(), form.width(), form.height());

  // Placed, the window stays where the user puts it.
  const QPoint users_place = available.topLeft() + QPoint(20, 30);
  form.move(users_place);
  QTRY_COMPARE(form.pos(), users_place);
  QTest::qWait(200);
  QCOMPARE(form.pos(), users_place);
}

QTEST_MAIN(TScreenTest)
#include "screen_test.moc"
