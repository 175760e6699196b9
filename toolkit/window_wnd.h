#pragma once

#include "toolkit/ui_string.h"
#include "toolkit/win_types.h"

class CNativeWindow;

// A top-level window. Derive from it, give the window a class name, and
// handle its messages in HandleMessage; pass what you do not handle on to
// CWindowWnd::HandleMessage, the default handling. The native window's
// events arrive as messages:
//
//   WM_CREATE      once, inside Create, before the window is shown
//   WM_CLOSE       from Close(code) (wParam = code) and as the default of
//                  SC_CLOSE; its default handling destroys the window
//   WM_SYSCOMMAND  SC_CLOSE for the window manager's close request (title
//                  bar, Alt+F4); SC_MINIMIZE/SC_MAXIMIZE/SC_RESTORE
//   WM_DESTROY     while the window is being destroyed
//   WM_NCHITTEST   on a mouse press and mouse moves (lParam = screen point);
//                  HTCAPTION and the sizing codes start a move or resize
//   WM_NCACTIVATE  wParam TRUE/FALSE when the window gains/loses activation
//   WM_SETFOCUS / WM_KILLFOCUS  wParam = the window losing / getting focus
//   WM_SIZE, WM_MOVE, WM_KEYDOWN (virtual key), WM_MOUSEMOVE,
//   WM_LBUTTONDOWN/UP/DBLCLK, WM_RBUTTONDOWN/UP, WM_CONTEXTMENU,
//   WM_MOUSEWHEEL, WM_MOUSELEAVE, WM_TIMER (wParam = id), WM_SETICON, and
//   any WM_USER + n / WM_APP + n sent or posted to it.
//
// Mouse messages carry client coordinates in lParam, WM_NCHITTEST and
// WM_CONTEXTMENU screen coordinates. Once the native window is gone,
// FinalMessageHook runs; the object may delete itself there.
// UI thread only, except PostMessageA.
class CWindowWnd {
public:
    CWindowWnd();
    virtual ~CWindowWnd();
    CWindowWnd(const CWindowWnd&) = delete;
    CWindowWnd& operator=(const CWindowWnd&) = delete;

    HWND GetHWND() const { return m_hWnd; }
    operator HWND() const { return m_hWnd; }
    // The window object of a handle, or null.
    static CWindowWnd* FromHandle(HWND hWnd);

    // Creates the native window. WS_POPUP or WS_OVERLAPPED(WINDOW) top-level,
    // WS_CAPTION gives a system frame (taken out, the window is frameless),
    // WS_VISIBLE shows it at once, WS_EX_TOOLWINDOW keeps it out of the task
    // bar, WS_EX_LAYERED gives per-pixel alpha (UpdateLayeredWindow), a
    // parent makes it an owned window above its owner. Position and size
    // CW_USEDEFAULT take the layout's size. Null when WM_CREATE returns -1;
    // the object then stays the caller's (FinalMessageHook does not run).
    HWND Create(HWND hwndParent, LPCTSTR pstrName, DWORD dwStyle, DWORD dwExStyle,
                int x = CW_USEDEFAULT, int y = CW_USEDEFAULT, int cx = CW_USEDEFAULT,
                int cy = CW_USEDEFAULT);
    // Centres over the owner, or on the screen's work area without one.
    void CenterWindow();
    // Shows the window and runs a nested loop until it is destroyed; the
    // owner takes no input meanwhile. Returns the code given to Close.
    UINT ShowModal();
    // Posts WM_CLOSE with the code; the default handling destroys the window.
    void Close(UINT nRet = IDOK);
    void ShowWindow(bool show = true, bool takeFocus = true);
    void ResizeClient(int cx = -1, int cy = -1);
    // Sends WM_SETICON with the icon made from an image of the skin.
    void SetIcon(LPCTSTR imageName);

    // Handled at once, on the UI thread.
    LRESULT SendMessageA(UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0);
    // Queued to the UI thread; dropped when the window is gone first.
    // Thread-safe only while the window outlives the caller's use of it;
    // worker threads post closures through a CUiPoster instead.
    BOOL PostMessageA(UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0);

    virtual LPCTSTR WindowClassName() const = 0;
    virtual LPCTSTR GetSuperClassName() const;
    virtual UINT GetClassStyle() const;
    virtual LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam);
    virtual void FinalMessageHook(HWND hWnd);

protected:
    HWND m_hWnd = nullptr;

private:
    friend class CNativeWindow;
    friend BOOL DestroyWindow(HWND hWnd);
    // The native window is gone: forget it and run the final hook.
    void OnNativeGone(HWND hWnd);

    struct ModalState;
    UINT m_closeCode = 0;
    ModalState* m_modal = nullptr;
};
