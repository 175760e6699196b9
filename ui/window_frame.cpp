/*
 * Helpers the program's windows share for frame style, fallback message routing and the create,
 * centre, run sequence of a modal dialog.
 */
#include "ui/window_frame.h"

#include "toolkit/paint_manager.h"
#include "toolkit/win_api.h"
#include "toolkit/window_wnd.h"

namespace lt::ui {

void MakeFrameless(HWND hWnd) {
    const DWORD style = static_cast<DWORD>(GetWindowLongA(hWnd, GWL_STYLE));
    // WS_CAPTION includes the WS_BORDER bit, so clearing it drops the thin border too.
    SetWindowLongA(hWnd, GWL_STYLE,
                   static_cast<LONG>((style & ~WS_CAPTION) | WS_CLIPSIBLINGS | WS_CLIPCHILDREN));
}

LRESULT DefaultWindowHandling(CWindowWnd& window, CPaintManagerUI* manager, UINT uMsg,
                              WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (manager != nullptr && manager->MessageHandler(uMsg, wParam, lParam, result)) {
        return result;
    }
    // The qualified name bypasses virtual dispatch; a plain call could re-enter an override that
    // delegates here and recurse without end.
    return window.CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

// Pass a dialog allocated with new, and don't touch the pointer afterwards.
UINT RunModalDialog(CWindowWnd* dialog, CWindowWnd* owner, int width, int height) {
    HWND parent = owner != nullptr ? owner->GetHWND() : nullptr;
    if (dialog->Create(parent, "", WS_POPUP | WS_VISIBLE, WS_EX_WINDOWEDGE, 0, 0, width, height) ==
        nullptr) {
        delete dialog;
        return 0;
    }
    dialog->CenterWindow();
    return dialog->ShowModal();
}

}  // namespace lt::ui
