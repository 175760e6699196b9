/*
 * Drives real dialogs from inside their own modal loops. RunModalScript queues a lambda and then
 * calls the opener, so the event loop the opener starts is what runs the script. The lambda looks
 * the dialog up by object name, hands it to the script and afterwards checks that its window has
 * gone. The edit helpers send key events to the native line edit instead of setting its text, so a
 * script changes a dialog the way a keyboard does.
 */
#include "ui/tests/dialog_test_support.h"

#include <QApplication>
#include <QKeyEvent>

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include "toolkit/edit.h"
#include "toolkit/paint_manager.h"
#include "toolkit/win_api.h"

namespace lt::ui::testing {

const char* const OWNER_LAYOUT = R"(<Window size="640,400">
  <VerticalLayout>
    <List name="deviceslistctrl"/>
  </VerticalLayout>
</Window>)";

void UseBuiltSkin() {
    CPaintManagerUI::SetResourcePath(LT_SKIN_DIR);
    CPaintManagerUI::SetResourceZip("skin.zip");
}

CWindowWnd* FindWindowOfClass(const char* className) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->objectName() == QLatin1String(className) &&
            IsWindow(widget)) {
            return CWindowWnd::FromHandle(widget);
        }
    }
    return nullptr;
}

UINT RunModalScript(const char* className, const std::function<UINT()>& open,
                    const std::function<void(CWindowWnd*)>& script) {
    bool ran = false;
    // Queued before open() is called, because open() does not return until the dialog ends. A
    // timer of 0 ms fires on the first turn of the loop that open() starts.
    QTimer::singleShot(0, [&] {
        ran = true;
        CWindowWnd* dialog = nullptr;
        WaitFor([&] { return (dialog = FindWindowOfClass(className)) != nullptr; });
        if (dialog == nullptr) {
            ADD_FAILURE() << className << " never showed";
            return;
        }
        // "windowinit" comes from the loop once the layout is attached.
        Drain();
        // The script normally ends the dialog, so its window is tracked by a QPointer, which turns
        // null when the widget is deleted; the raw `dialog` pointer is used again only if that
        // window still stands.
        QPointer<QWidget> window = dialog->GetHWND();
        script(dialog);
        // A close is posted: give it its turn.
        WaitFor([&] { return window.isNull() || !IsWindow(window); }, std::chrono::seconds(3));
        if (window && IsWindow(window)) {
            ADD_FAILURE() << className << " was left open";
            dialog->Close(0);
        }
    });
    const UINT result = open();
    EXPECT_TRUE(ran) << className << ": the dialog did not open";
    Drain();
    return result;
}

void TypeInto(CControlUI* edit, const QString& keys) {
    auto* control = dynamic_cast<CEditUI*>(edit);
    ASSERT_NE(control, nullptr);
    ASSERT_NE(control->NativeEdit(), nullptr);
    // Moves the cursor to the end without selecting, so the keys append: "9000" and "1" give
    // "90001".
    control->NativeEdit()->end(false);
    QTest::keyClicks(control->NativeEdit(), keys);
}

void Backspace(CControlUI* edit) {
    auto* control = dynamic_cast<CEditUI*>(edit);
    ASSERT_NE(control, nullptr);
    ASSERT_NE(control->NativeEdit(), nullptr);
    control->NativeEdit()->end(false);
    QTest::keyClick(control->NativeEdit(), Qt::Key_Backspace);
}

void ReplaceText(CControlUI* edit, const QString& text) {
    auto* control = dynamic_cast<CEditUI*>(edit);
    ASSERT_NE(control, nullptr);
    ASSERT_NE(control->NativeEdit(), nullptr);
    control->NativeEdit()->selectAll();
    // keyClicks sends nothing for an empty string and would leave the selected text in place, so
    // emptying the edit takes a Delete key.
    if (text.isEmpty()) {
        QTest::keyClick(control->NativeEdit(), Qt::Key_Delete);
    } else {
        QTest::keyClicks(control->NativeEdit(), text);
    }
}

void ClickControl(CWindowWnd& window, CPaintManagerUI& manager, const char* name) {
    CControlUI* control = manager.FindControl(name);
    ASSERT_NE(control, nullptr) << name;
    Click(window.GetHWND(), CentreOf(control));
}

void PressKey(QWidget* target, Qt::Key key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

}  // namespace lt::ui::testing
