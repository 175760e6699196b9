/*
 * Rewrites a window's style bits and passes messages down a two-step chain.
 */
#include "app/window_frame.h"

#include "toolkit/paint_manager.h"
#include "toolkit/win_api.h"
#include "toolkit/window_wnd.h"

void MakeFrameless(HWND hWnd) {
    const DWORD style = static_cast<DWORD>(GetWindowLongA(hWnd, GWL_STYLE));
    SetWindowLongA(hWnd, GWL_STYLE,
                   static_cast<LONG>((style & ~WS_CAPTION) | WS_CLIPSIBLINGS | WS_CLIPCHILDREN));
}

LRESULT DefaultWindowHandling(CWindowWnd& window, CPaintManagerUI* manager, UINT uMsg,
                              WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (manager != nullptr && manager->MessageHandler(uMsg, wParam, lParam, result)) {
        return result;
    }
    // The qualified name bypasses virtual dispatch; a plain call would enter the window's own
    // override, which could lead back here endlessly.
    return window.CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}
