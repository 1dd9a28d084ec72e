/*
 * Does the arithmetic for fitting a window on its screen; it moves no window itself.
 */
#include "screen_fit.h"

#include <QWidget>

namespace ruseng {

QRect FitFrame(const QRect& frame, const QRect& available) {
  // With the size cut first, pulling one edge in cannot push the opposite one out: 870 x 640 at
  // (340, 139) in 1024 x 768 ends at (154, 128).
  QRect fitted(frame.topLeft(), frame.size().boundedTo(available.size()));
  if (fitted.right() > available.right()) fitted.moveRight(available.right());
  if (fitted.bottom() > available.bottom()) fitted.moveBottom(available.bottom());
  if (fitted.left() < available.left()) fitted.moveLeft(available.left());
  if (fitted.top() < available.top()) fitted.moveTop(available.top());
  return fitted;
}

QMargins FrameMargins(const QWidget& window) {
  const QRect frame = window.frameGeometry();
  const QRect client = window.geometry();
  // QRect's right() and bottom() lie one pixel inside the true edge in both rectangles, so the
  // differences come out exact.
  return {client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
          frame.bottom() - client.bottom()};
}

}  // namespace ruseng
