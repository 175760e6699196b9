#pragma once

#include <memory>
#include <vector>

#include "toolkit/ui_string.h"
#include "toolkit/win_types.h"

class CControlUI;
class QFont;
class QObject;
class QImage;

// One notification: what happened (type), to which control (sender), where
// the mouse was (client coordinates of the sender's window) and two numbers.
struct TNotifyUI {
    CDuiString sType;
    CControlUI* pSender = nullptr;
    DWORD dwTimestamp = 0;
    POINT ptMouse;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

// Notification types sent by the toolkit.
inline constexpr LPCTSTR DUI_MSGTYPE_WINDOWINIT = "windowinit";
inline constexpr LPCTSTR DUI_MSGTYPE_CLICK = "click";
inline constexpr LPCTSTR DUI_MSGTYPE_SELECTCHANGED = "selectchanged";
inline constexpr LPCTSTR DUI_MSGTYPE_ITEMSELECT = "itemselect";
inline constexpr LPCTSTR DUI_MSGTYPE_ITEMCLICK = "itemclick";
inline constexpr LPCTSTR DUI_MSGTYPE_HEADERCLICK = "headerclick";
inline constexpr LPCTSTR DUI_MSGTYPE_HEADERSIZED = "headersized";
// A combo box's list is about to drop down: its entries may be refilled.
inline constexpr LPCTSTR DUI_MSGTYPE_DROPDOWN = "dropdown";
inline constexpr LPCTSTR DUI_MSGTYPE_MENU = "menu";
inline constexpr LPCTSTR DUI_MSGTYPE_TEXTCHANGED = "textchanged";
inline constexpr LPCTSTR DUI_MSGTYPE_RETURN = "return";
inline constexpr LPCTSTR DUI_MSGTYPE_TABSELECT = "tabselect";

class INotifyUI {
public:
    virtual void HandleNotification(TNotifyUI& msg) = 0;

protected:
    ~INotifyUI() = default;
};

// One per window: owns the control tree attached to the window, lays it out,
// paints it, routes the mouse and keys to the controls and delivers their
// notifications. Also the entry to the process-wide resources (the skin).
// UI thread only.
class CPaintManagerUI {
public:
    CPaintManagerUI();
    ~CPaintManagerUI();
    CPaintManagerUI(const CPaintManagerUI&) = delete;
    CPaintManagerUI& operator=(const CPaintManagerUI&) = delete;

    // Binds the manager to a window (before AttachDialog).
    void Init(HWND hWnd);
    HWND GetPaintWindow() const { return m_hWnd; }

    // Takes ownership of the tree (the previous root is destroyed) and sends
    // "windowinit" once, later from the message loop.
    bool AttachDialog(CControlUI* root);
    CControlUI* GetRoot() const { return m_root; }

    bool AddNotifier(INotifyUI* notifier);
    bool RemoveNotifier(INotifyUI* notifier);

    // The manager's part of a window's messages: the mouse, wheel, keys,
    // sizes. True when the message is consumed (its result in `lRes`).
    bool MessageHandler(UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lRes);

    // The first control with the name in tree order, or null.
    CControlUI* FindControl(LPCTSTR name) const;
    // The deepest visible control at a client point, or null.
    CControlUI* FindControl(POINT pt) const;

    // Delivers a notification to every notifier, at once or (asynchronous)
    // later from the message loop, after the current handler has returned;
    // a later delivery is dropped when the manager or the sender is gone.
    void SendNotify(CControlUI* control, LPCTSTR type, WPARAM wParam = 0, LPARAM lParam = 0,
                    bool async = false);
    void SendNotify(TNotifyUI& msg, bool async = false);

    void SetRoundCorner(int cx, int cy);
    SIZE GetRoundCorner() const { return m_roundCorner; }
    RECT& GetCaptionRect() { return m_captionRect; }
    void SetCaptionRect(const RECT& rc) { m_captionRect = rc; }
    RECT& GetSizeBox() { return m_sizeBox; }
    void SetSizeBox(const RECT& rc) { m_sizeBox = rc; }
    SIZE GetInitSize() const { return m_initSize; }
    void SetInitSize(int cx, int cy);
    SIZE GetMinInfo() const { return m_minInfo; }
    void SetMinInfo(int cx, int cy);
    SIZE GetMaxInfo() const { return m_maxInfo; }
    void SetMaxInfo(int cx, int cy);
    DWORD GetBackgroundColor() const { return m_bkColor; }
    void SetBackgroundColor(DWORD color);
    // The font of controls without one; an index into the font table.
    int GetDefaultFontIndex() const { return m_defaultFont; }
    void SetDefaultFontIndex(int index) { m_defaultFont = index; }
    const QFont& GetDefaultFont() const;

    POINT GetMousePos() const { return m_mousePos; }
    CControlUI* GetFocus() const { return m_focus; }
    void SetFocus(CControlUI* control);
    // Tab (forward) and Shift+Tab: the focus moves to the next or previous
    // control that Tab stops at (CControlUI::CollectTabStops), round the
    // ends, and shows its ring. False when the window has no such control.
    bool MoveFocus(bool forward);
    // A control's native widget got the keys (CEditUI, CComboUI): the
    // control becomes the focus; a press of the mouse hides the ring.
    void TakeNativeFocus(CControlUI* control, bool byMouse);
    // The ring around the focused control shows from a Tab until the next
    // press of the mouse in the window.
    bool ShowsFocusRing() const { return m_focusRing; }
    DWORD GetFocusRingColor() const { return m_focusRingColor; }
    void SetFocusRingColor(DWORD color) { m_focusRingColor = color; }
    // The area the ring of a control takes: a little outside the control.
    static RECT FocusRingArea(const RECT& control);

    void Invalidate();
    void Invalidate(const RECT& rc);
    // Lays the tree out again before the next paint, and repaints the whole
    // window or only the area whose layout changed.
    void NeedUpdate();
    void NeedUpdate(const RECT& changed);
    // Lays out now when a layout is pending.
    void UpdateLayout();
    // Paints the tree (the window calls this).
    void Paint(HDC hDC, const RECT& rcPaint);

    // A control is leaving the tree: forget it as hover, focus or capture.
    void ReapControl(CControlUI* control);

    // Options with the same group name in this window.
    void AddOptionGroup(LPCTSTR group, CControlUI* option);
    void RemoveOptionGroup(LPCTSTR group, CControlUI* option);
    std::vector<CControlUI*> GetOptionGroup(LPCTSTR group) const;

    // Process-wide resources.
    static void SetInstance(HINSTANCE instance);
    static HINSTANCE GetInstance();
    // The executable's folder, with a trailing '/'.
    static CDuiString GetInstancePath();
    static void SetResourcePath(LPCTSTR path);
    static CDuiString GetResourcePath();
    // The archive inside the resource folder; the folder itself is used when
    // the archive cannot be opened. `cached` is accepted for compatibility.
    static void SetResourceZip(LPCTSTR zipName, bool cached = false);
    static CDuiString GetResourceZip();
    // Runs the UI thread's loop until the quit message; returns its code.
    static int MessageLoop();

private:
    struct Impl;
    void DeliverNow(TNotifyUI& msg);
    void SendWindowInit();
    void UpdateHover(POINT pt);
    void ApplyRoundCorner();
    void PaintFocusRing(HDC hDC);
    void HideFocusRing();

    HWND m_hWnd = nullptr;
    CControlUI* m_root = nullptr;
    std::vector<INotifyUI*> m_notifiers;
    std::unique_ptr<Impl> m_impl;
    CControlUI* m_hover = nullptr;
    CControlUI* m_capture = nullptr;
    CControlUI* m_focus = nullptr;
    POINT m_mousePos;
    RECT m_captionRect;
    RECT m_sizeBox;
    SIZE m_roundCorner;
    SIZE m_initSize;
    SIZE m_minInfo;
    SIZE m_maxInfo;
    DWORD m_bkColor = 0;
    DWORD m_focusRingColor;
    int m_defaultFont = -1;
    RECT m_layoutDirty;
    bool m_layoutDirtyAll = true;
    bool m_needLayout = true;
    bool m_windowInitSent = false;
    bool m_mouseTracking = false;
    bool m_focusRing = false;
};

// The quit message: once the events queued before it are handled, ends the
// loops running now, the innermost first (modal loops, then MessageLoop).
// Posted while MessageLoop does not run, it also ends the next MessageLoop at
// once, but no modal loop started after it.
void PostQuitMessage(int exitCode);
