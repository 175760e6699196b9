// A click as a real mouse gives it: a move to the point, a press and a
// release, each through the window's own event handling. Header only, for
// the tests of every library and for the end-to-end driver.
#pragma once

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

namespace lt::toolkit::testing {

inline void MouseClickAt(QWidget* widget, QPointF local, Qt::MouseButton button = Qt::LeftButton) {
    const QPointF global = widget->mapToGlobal(local);
    QMouseEvent move(QEvent::MouseMove, local, local, global, Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
    QMouseEvent press(QEvent::MouseButtonPress, local, local, global, button, button,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, local, global, button, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

// The same at the centre of a rectangle in client coordinates.
template <typename Rect>
void MouseClickIn(QWidget* widget, const Rect& rc, Qt::MouseButton button = Qt::LeftButton) {
    MouseClickAt(widget, QPointF((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2), button);
}

}  // namespace lt::toolkit::testing
