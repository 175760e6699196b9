/*
 * Turns the focus events of a native widget into toolkit focus events for its control. On gaining
 * the keys the manager's focus slot moves first, then the control hears of it. The filter lets the
 * event through, so the widget still handles it.
 */
#include "toolkit/native_focus.h"

#include <QFocusEvent>
#include <QObject>
#include <QWidget>

#include "toolkit/control.h"
#include "toolkit/paint_manager.h"

namespace {

class NativeFocusWatcher : public QObject {
public:
    NativeFocusWatcher(QWidget* widget, CControlUI* control) : QObject(widget), m_control(control) {}

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::FocusIn && event->type() != QEvent::FocusOut)
            return false;
        const bool in = event->type() == QEvent::FocusIn;
        if (in && m_control->GetManager() != nullptr) {
            const bool byMouse =
                static_cast<QFocusEvent*>(event)->reason() == Qt::MouseFocusReason;
            m_control->GetManager()->TakeNativeFocus(m_control, byMouse);
        }
        // Sent even when the slot held the control already, in which case the manager sends
        // nothing. Losing the keys leaves the slot alone.
        TEventUI ev;
        ev.Type = in ? UIEVENT_SETFOCUS : UIEVENT_KILLFOCUS;
        ev.pSender = m_control;
        m_control->DoEvent(ev);
        return false;
    }

private:
    CControlUI* m_control;
};

}  // namespace

QObject* WatchNativeFocus(QWidget* widget, CControlUI* control) {
    auto* watcher = new NativeFocusWatcher(widget, control);
    widget->installEventFilter(watcher);
    return watcher;
}
