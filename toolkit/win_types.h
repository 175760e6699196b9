/*
 * Defines the handle aliases, plain structures, packing helpers and constants shared by the window
 * code, with Qt classes behind the handles. Coordinates travel in messages as two 16-bit halves of
 * an LPARAM: MAKELPARAM packs them and GET_X_LPARAM and GET_Y_LPARAM restore their signs.
 * Rectangles are half-open, and the helpers for size, hit and emptiness rely on that. Some
 * constant groups are single bits to be combined, others are plain numbers to be compared whole,
 * so the two must not be tested the same way.
 */
#pragma once

// The window-system vocabulary that our windows are written in: handle and
// number types, geometry structures, and the message, style, hit-test, key
// and text-format numbers with the values the desktop platform gives them, so
// that window code reads the same here as it would there.

#include <cstdint>

// Forward declarations suffice because the handles are only pointers; code that uses what they
// point to includes the Qt headers itself.
class QWidget;
class QPainter;
class QIcon;
class QRegion;

using UINT = unsigned int;
using DWORD = std::uint32_t;
using WORD = std::uint16_t;
using BYTE = std::uint8_t;
using LONG = std::int32_t;
using BOOL = int;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using LPCTSTR = const char*;
using LPTSTR = char*;
using TCHAR = char;
using COLORREF = DWORD;

// A window handle is the top-level widget of a CWindowWnd.
using HWND = QWidget*;
// A drawing context is an active painter.
using HDC = QPainter*;
// A region is a heap QRegion; SetWindowRgn takes ownership of it.
using HRGN = QRegion*;
using HICON = QIcon*;
using HINSTANCE = void*;

// Typed constants rather than macros, so a header that defines TRUE or FALSE as macros must not
// come before this one.
inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;

// Signed, since a screen placed left of or above the primary one has negative coordinates.
struct POINT {
    LONG x = 0;
    LONG y = 0;
};

struct SIZE {
    LONG cx = 0;
    LONG cy = 0;
};

// Right and bottom lie just outside the area: {10, 20, 110, 70} is 100 wide and 50 high.
struct RECT {
    LONG left = 0;
    LONG top = 0;
    LONG right = 0;
    LONG bottom = 0;
};

// Can be negative when the edges are reversed; check IsRectEmpty first where that matters.
inline LONG RectWidth(const RECT& rc) {
    return rc.right - rc.left;
}
inline LONG RectHeight(const RECT& rc) {
    return rc.bottom - rc.top;
}
// The left and top edges count as inside, the right and bottom ones do not, so a point on the
// border of two adjoining rectangles belongs to one of them. In {0, 0, 10, 10}, (0, 0) hits and
// (10, 5) misses.
inline bool PtInRect(const RECT& rc, POINT pt) {
    return pt.x >= rc.left && pt.x < rc.right && pt.y >= rc.top && pt.y < rc.bottom;
}
// One collapsed or reversed axis is enough: {5, 0, 5, 20} is empty despite its height.
inline bool IsRectEmpty(const RECT& rc) {
    return rc.right <= rc.left || rc.bottom <= rc.top;
}

// Unsigned: 0x00C80064 gives 0x0064, that is 100. For coordinates use GET_X_LPARAM, which keeps
// the sign.
inline WORD LOWORD(std::uintptr_t v) {
    return static_cast<WORD>(v & 0xFFFF);
}
// Bits 16 to 31 only: 0x00C80064 gives 0x00C8, that is 200. On 64-bit builds anything above bit 31
// is ignored.
inline WORD HIWORD(std::uintptr_t v) {
    return static_cast<WORD>((v >> 16) & 0xFFFF);
}
inline LPARAM MAKELPARAM(int lo, int hi) {
    return static_cast<LPARAM>(static_cast<DWORD>((static_cast<DWORD>(lo) & 0xFFFF) |
                                                  ((static_cast<DWORD>(hi) & 0xFFFF) << 16)));
}
inline WPARAM MAKEWPARAM(int lo, int hi) {
    return static_cast<WPARAM>(MAKELPARAM(lo, hi));
}
// Signed 16-bit coordinates packed into an LPARAM.
inline int GET_X_LPARAM(LPARAM lp) {
    // The narrowing to int16_t restores the sign: 0xFFFB becomes -5, where LOWORD alone would give
    // 65531.
    return static_cast<std::int16_t>(LOWORD(static_cast<std::uintptr_t>(lp)));
}
// The same for the upper half: 0xFFEC becomes -20.
inline int GET_Y_LPARAM(LPARAM lp) {
    return static_cast<std::int16_t>(HIWORD(static_cast<std::uintptr_t>(lp)));
}
// The signed upper half, which leaves the lower half for the MK_ key states: 0xFF88 there reads as
// -120.
inline short GET_WHEEL_DELTA_WPARAM(WPARAM wp) {
    return static_cast<short>(HIWORD(wp));
}

// Window messages.
inline constexpr UINT WM_NULL = 0x0000;
// An answer of -1 makes CWindowWnd::Create give up and return null.
inline constexpr UINT WM_CREATE = 0x0001;
// Sent by DestroyWindow while the owner is still attached, after its owned windows are gone.
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_MOVE = 0x0003;
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_ACTIVATE = 0x0006;
inline constexpr UINT WM_SETFOCUS = 0x0007;
inline constexpr UINT WM_KILLFOCUS = 0x0008;
inline constexpr UINT WM_ENABLE = 0x000A;
inline constexpr UINT WM_PAINT = 0x000F;
// wParam carries the close code that ShowModal returns.
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_ERASEBKGND = 0x0014;
inline constexpr UINT WM_SHOWWINDOW = 0x0018;
inline constexpr UINT WM_SETCURSOR = 0x0020;
inline constexpr UINT WM_GETMINMAXINFO = 0x0024;
// wParam is the window handle and lParam a screen position, as the default WM_RBUTTONUP handling
// sends it.
inline constexpr UINT WM_CONTEXTMENU = 0x007B;
// lParam is a QIcon pointer, so this message only makes sense within the process.
inline constexpr UINT WM_SETICON = 0x0080;
inline constexpr UINT WM_NCCREATE = 0x0081;
inline constexpr UINT WM_NCDESTROY = 0x0082;
inline constexpr UINT WM_NCCALCSIZE = 0x0083;
// lParam is a screen position; the answer is one of the HT values below.
inline constexpr UINT WM_NCHITTEST = 0x0084;
inline constexpr UINT WM_NCPAINT = 0x0085;
inline constexpr UINT WM_NCACTIVATE = 0x0086;
// wParam holds the hit-test result, which decides between moving and resizing.
inline constexpr UINT WM_NCLBUTTONDOWN = 0x00A1;
inline constexpr UINT WM_NCLBUTTONDBLCLK = 0x00A3;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_CHAR = 0x0102;
inline constexpr UINT WM_SYSKEYDOWN = 0x0104;
// The command is in wParam; its low four bits must be masked off before comparing.
inline constexpr UINT WM_SYSCOMMAND = 0x0112;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
inline constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
inline constexpr UINT WM_RBUTTONDOWN = 0x0204;
inline constexpr UINT WM_RBUTTONUP = 0x0205;
inline constexpr UINT WM_MOUSEWHEEL = 0x020A;
inline constexpr UINT WM_MOUSELEAVE = 0x02A3;
// Private messages are numbered upwards from here, clear of the system ones.
inline constexpr UINT WM_USER = 0x0400;
inline constexpr UINT WM_APP = 0x8000;

// WM_SYSCOMMAND commands.
inline constexpr WPARAM SC_SIZE = 0xF000;
// Commands are multiples of 16, leaving the low four bits free: 0xF012 & 0xFFF0 is SC_MOVE.
inline constexpr WPARAM SC_MOVE = 0xF010;
inline constexpr WPARAM SC_MINIMIZE = 0xF020;
inline constexpr WPARAM SC_MAXIMIZE = 0xF030;
inline constexpr WPARAM SC_CLOSE = 0xF060;
inline constexpr WPARAM SC_RESTORE = 0xF120;

// WM_SIZE kinds.
inline constexpr WPARAM SIZE_RESTORED = 0;
inline constexpr WPARAM SIZE_MINIMIZED = 1;
inline constexpr WPARAM SIZE_MAXIMIZED = 2;

// WM_NCHITTEST results.
inline constexpr LRESULT HTERROR = -2;
// Negative results are the reason hit-test values are LRESULT; compare them as signed numbers.
inline constexpr LRESULT HTTRANSPARENT = -1;
inline constexpr LRESULT HTNOWHERE = 0;
inline constexpr LRESULT HTCLIENT = 1;
inline constexpr LRESULT HTCAPTION = 2;
inline constexpr LRESULT HTSYSMENU = 3;
inline constexpr LRESULT HTMINBUTTON = 8;
inline constexpr LRESULT HTMAXBUTTON = 9;
// The eight edges and corners run without gaps from 10 to 17, so HTLEFT to HTBOTTOMRIGHT can be
// tested as a range.
inline constexpr LRESULT HTLEFT = 10;
inline constexpr LRESULT HTRIGHT = 11;
inline constexpr LRESULT HTTOP = 12;
inline constexpr LRESULT HTTOPLEFT = 13;
inline constexpr LRESULT HTTOPRIGHT = 14;
inline constexpr LRESULT HTBOTTOM = 15;
inline constexpr LRESULT HTBOTTOMLEFT = 16;
inline constexpr LRESULT HTBOTTOMRIGHT = 17;
inline constexpr LRESULT HTBORDER = 18;

// Window styles.
inline constexpr DWORD WS_OVERLAPPED = 0x00000000;
// Uses the top bit, so a popup's style reads as a negative LONG from GetWindowLongA; cast to DWORD
// before comparing.
inline constexpr DWORD WS_POPUP = 0x80000000;
inline constexpr DWORD WS_CHILD = 0x40000000;
inline constexpr DWORD WS_MINIMIZE = 0x20000000;
inline constexpr DWORD WS_VISIBLE = 0x10000000;
inline constexpr DWORD WS_DISABLED = 0x08000000;
inline constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
inline constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
inline constexpr DWORD WS_MAXIMIZE = 0x01000000;
// Equals WS_BORDER | WS_DLGFRAME. Compare the masked style with the whole value, because a mere
// nonzero test also succeeds for WS_BORDER alone.
inline constexpr DWORD WS_CAPTION = 0x00C00000;
inline constexpr DWORD WS_BORDER = 0x00800000;
inline constexpr DWORD WS_DLGFRAME = 0x00400000;
inline constexpr DWORD WS_VSCROLL = 0x00200000;
inline constexpr DWORD WS_HSCROLL = 0x00100000;
inline constexpr DWORD WS_SYSMENU = 0x00080000;
inline constexpr DWORD WS_THICKFRAME = 0x00040000;
inline constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
// Also lets a double click on the caption maximize or restore the window.
inline constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
// Adds up to 0x00CF0000; WS_OVERLAPPED contributes no bits and so cannot be tested for.
inline constexpr DWORD WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;

// Extended window styles.
inline constexpr DWORD WS_EX_TOPMOST = 0x00000008;
inline constexpr DWORD WS_EX_TOOLWINDOW = 0x00000080;
inline constexpr DWORD WS_EX_WINDOWEDGE = 0x00000100;
inline constexpr DWORD WS_EX_CLIENTEDGE = 0x00000200;
inline constexpr DWORD WS_EX_STATICEDGE = 0x00020000;
inline constexpr DWORD WS_EX_APPWINDOW = 0x00040000;
// Required by UpdateLayeredWindow, which refuses windows without it.
inline constexpr DWORD WS_EX_LAYERED = 0x00080000;

// Window class styles.
inline constexpr UINT CS_VREDRAW = 0x0001;
inline constexpr UINT CS_HREDRAW = 0x0002;
inline constexpr UINT CS_DBLCLKS = 0x0008;

// The smallest int, so real positions, negative ones included, do not collide with it. In Create,
// one such value in a pair makes the whole pair default.
inline constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000u);

inline constexpr int GWL_STYLE = -16;
inline constexpr int GWL_EXSTYLE = -20;

// ShowWindow commands.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_MAXIMIZE = 3;
inline constexpr int SW_SHOWNOACTIVATE = 4;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_SHOWNA = 8;
inline constexpr int SW_RESTORE = 9;

// SetWindowPos flags.
inline constexpr UINT SWP_NOSIZE = 0x0001;
// A prohibition: leave it out and SetWindowPos applies x and y, even when they are just zeros.
inline constexpr UINT SWP_NOMOVE = 0x0002;
inline constexpr UINT SWP_NOZORDER = 0x0004;
// SetWindowPos looks at this only together with SWP_SHOWWINDOW.
inline constexpr UINT SWP_NOACTIVATE = 0x0010;
inline constexpr UINT SWP_SHOWWINDOW = 0x0040;
inline constexpr UINT SWP_HIDEWINDOW = 0x0080;

inline constexpr DWORD MONITOR_DEFAULTTONULL = 0;
inline constexpr DWORD MONITOR_DEFAULTTOPRIMARY = 1;
inline constexpr DWORD MONITOR_DEFAULTTONEAREST = 2;

inline constexpr WPARAM ICON_SMALL = 0;
inline constexpr WPARAM ICON_BIG = 1;

// Message box types and results.
inline constexpr UINT MB_OK = 0x00000000;
inline constexpr UINT MB_OKCANCEL = 0x00000001;
// Button sets are numbers in the low four bits, not flags; MB_OK is 0 and shows only by comparison
// after masking.
inline constexpr UINT MB_YESNO = 0x00000004;
// Return gives the second button (No, Cancel) instead of the first.
inline constexpr UINT MB_DEFBUTTON2 = 0x00000100;
inline constexpr UINT MB_ICONERROR = 0x00000010;
inline constexpr UINT MB_ICONQUESTION = 0x00000020;
// Has the bits of MB_ICONERROR and MB_ICONQUESTION together, so mask with 0xF0 and compare rather
// than test single bits.
inline constexpr UINT MB_ICONWARNING = 0x00000030;
inline constexpr UINT MB_ICONINFORMATION = 0x00000040;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// Virtual key codes (WM_KEYDOWN wParam).
inline constexpr WPARAM VK_BACK = 0x08;
inline constexpr WPARAM VK_TAB = 0x09;
inline constexpr WPARAM VK_RETURN = 0x0D;
// This and the next two are the keys GetKeyState can report.
inline constexpr WPARAM VK_SHIFT = 0x10;
inline constexpr WPARAM VK_CONTROL = 0x11;
inline constexpr WPARAM VK_MENU = 0x12;
inline constexpr WPARAM VK_ESCAPE = 0x1B;
inline constexpr WPARAM VK_SPACE = 0x20;
inline constexpr WPARAM VK_PRIOR = 0x21;
inline constexpr WPARAM VK_NEXT = 0x22;
inline constexpr WPARAM VK_END = 0x23;
inline constexpr WPARAM VK_HOME = 0x24;
inline constexpr WPARAM VK_LEFT = 0x25;
inline constexpr WPARAM VK_UP = 0x26;
inline constexpr WPARAM VK_RIGHT = 0x27;
inline constexpr WPARAM VK_DOWN = 0x28;
inline constexpr WPARAM VK_DELETE = 0x2E;
inline constexpr WPARAM VK_F1 = 0x70;
inline constexpr WPARAM VK_F5 = 0x74;

// Mouse key states in the wParam of mouse messages.
inline constexpr WPARAM MK_LBUTTON = 0x0001;
// Single bits that combine: left button plus Shift is 0x0005.
inline constexpr WPARAM MK_RBUTTON = 0x0002;
inline constexpr WPARAM MK_SHIFT = 0x0004;
inline constexpr WPARAM MK_CONTROL = 0x0008;

// Text format flags (label text styles).
inline constexpr UINT DT_TOP = 0x00000000;
// Zero like DT_TOP: left and top hold when no other alignment bit is set, and cannot be tested
// with a mask.
inline constexpr UINT DT_LEFT = 0x00000000;
inline constexpr UINT DT_CENTER = 0x00000001;
inline constexpr UINT DT_RIGHT = 0x00000002;
inline constexpr UINT DT_VCENTER = 0x00000004;
inline constexpr UINT DT_BOTTOM = 0x00000008;
inline constexpr UINT DT_WORDBREAK = 0x00000010;
inline constexpr UINT DT_SINGLELINE = 0x00000020;
inline constexpr UINT DT_CALCRECT = 0x00000400;
inline constexpr UINT DT_NOPREFIX = 0x00000800;
inline constexpr UINT DT_END_ELLIPSIS = 0x00008000;
