// Keeping a window whole on the screen.
#pragma once

#include <QMargins>
#include <QRect>

class QWidget;

namespace ruseng {

// Where a window's frame goes so that all of it lies in `available` (the
// screen less its task bars): `frame` itself when it fits; otherwise moved up
// and left (or down and right, past a panel on the top or left) just enough,
// and cut to the size of `available` where it is larger.
QRect FitFrame(const QRect& frame, const QRect& available);

// The frame around `window`'s client area, as far as Qt knows it: null before
// a window manager has framed it.
QMargins FrameMargins(const QWidget& window);

}  // namespace ruseng
