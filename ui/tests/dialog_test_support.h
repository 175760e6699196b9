#pragma once

#include <functional>
#include <string>

#include <QString>

#include <gtest/gtest.h>

#include "toolkit/tests/toolkit_test_support.h"

namespace lt::ui::testing {

using lt::toolkit::testing::CentreOf;
using lt::toolkit::testing::Click;
using lt::toolkit::testing::CTestWindow;
using lt::toolkit::testing::Drain;
using lt::toolkit::testing::PressKeyIn;
using lt::toolkit::testing::TabWalk;
using lt::toolkit::testing::WaitFor;

// Points the toolkit at the skin archive the build packs.
void UseBuiltSkin();

// The visible window object whose class name is `className`, or null.
CWindowWnd* FindWindowOfClass(const char* className);
template <typename T>
T* FindWindowOf(const char* className) {
    return dynamic_cast<T*>(FindWindowOfClass(className));
}

// Runs `open` (which shows a modal dialog of `className` and returns its
// result) while `script` drives the dialog from inside its modal loop, once
// its "windowinit" has been handled. A dialog the script leaves open is
// closed with 0 and reported as a failure; so is a dialog that never shows.
UINT RunModalScript(const char* className, const std::function<UINT()>& open,
                    const std::function<void(CWindowWnd*)>& script);

// The window of a main window stand-in with one list, "deviceslistctrl".
extern const char* const OWNER_LAYOUT;

// A test with a main window stand-in that owns the dialogs it opens.
template <typename Fixture>
class WithOwner : public Fixture {
protected:
    void SetUp() override {
        UseBuiltSkin();
        ASSERT_NE(m_owner.Create(nullptr, "owner", WS_POPUP | WS_VISIBLE, 0, 50, 50, 900, 600),
                  nullptr);
    }
    void TearDown() override {
        // Whatever is still open goes with its owner.
        DestroyWindow(m_owner.GetHWND());
        Drain();
    }
    CTestWindow m_owner{OWNER_LAYOUT};
};

// Types into the edit's native line edit, as the keyboard would.
void TypeInto(CControlUI* edit, const QString& keys);
void Backspace(CControlUI* edit);
// Replaces the edit's text as a user selecting all and typing would.
void ReplaceText(CControlUI* edit, const QString& text);
// A key press and release as the keyboard gives them, to `target` (the
// widget with the focus); what it leaves goes on to its window.
void PressKey(QWidget* target, Qt::Key key);
// Clicks a control of a window in its centre.
void ClickControl(CWindowWnd& window, CPaintManagerUI& manager, const char* name);

}  // namespace lt::ui::testing
