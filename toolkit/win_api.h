#pragma once

// Window operations on handles, under the names window code knows them by.
// UI thread only, except PostMessageA (see CWindowWnd::PostMessageA).

#include "toolkit/win_types.h"

class QImage;

LRESULT SendMessageA(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
// Below 0 while VK_SHIFT, VK_CONTROL or VK_MENU was held at the last key
// press a window got (during WM_KEYDOWN: the key being handled), else 0.
short GetKeyState(int virtualKey);
BOOL PostMessageA(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

// GWL_STYLE and GWL_EXSTYLE: reading and changing the style bits (the
// caption bit switches the system frame on and off).
LONG GetWindowLongA(HWND hWnd, int index);
LONG SetWindowLongA(HWND hWnd, int index, LONG value);

// Screen rectangle of the window (frame included when it has one).
BOOL GetWindowRect(HWND hWnd, RECT* rc);
// (0, 0, width, height) of the client area.
BOOL GetClientRect(HWND hWnd, RECT* rc);
BOOL SetWindowPos(HWND hWnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL MoveWindow(HWND hWnd, int x, int y, int cx, int cy, BOOL repaint);
BOOL ShowWindow(HWND hWnd, int cmdShow);
BOOL DestroyWindow(HWND hWnd);
BOOL IsWindow(HWND hWnd);
BOOL IsWindowVisible(HWND hWnd);
BOOL IsIconic(HWND hWnd);
BOOL IsZoomed(HWND hWnd);
BOOL EnableWindow(HWND hWnd, BOOL enable);
BOOL IsWindowEnabled(HWND hWnd);
// Gives the window the keyboard focus; returns the window that had it.
HWND SetFocus(HWND hWnd);
HWND GetFocus();
// The owner window, or null.
HWND GetParent(HWND hWnd);
BOOL ClientToScreen(HWND hWnd, POINT* pt);
BOOL ScreenToClient(HWND hWnd, POINT* pt);
BOOL GetCursorPos(POINT* pt);

// Regions. SetWindowRgn takes ownership of the region (null removes it);
// coordinates relative to the window's top-left corner.
HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int widthEllipse,
                        int heightEllipse);
void DeleteRgn(HRGN rgn);
int SetWindowRgn(HWND hWnd, HRGN rgn, BOOL redraw);

// The work area (screen less panels) of the monitor the window is on;
// MONITOR_DEFAULTTOPRIMARY/NEAREST pick the primary one when it is on none.
BOOL GetMonitorWorkArea(HWND hWnd, DWORD flags, RECT* rc);

// True when the display draws translucent windows as such: on X11 only while
// a compositing manager runs (without one, a layered window's transparent
// pixels show black); other platforms always do.
bool IsCompositingManagerRunning();

// Timers: WM_TIMER with wParam = id every `elapse` ms until KillTimer. Setting
// an id again restarts it.
std::uintptr_t SetTimer(HWND hWnd, std::uintptr_t id, UINT elapse, void* unused = nullptr);
BOOL KillTimer(HWND hWnd, std::uintptr_t id);

// A layered window (WS_EX_LAYERED) shows this image (ARGB32, premultiplied
// or not) with its per-pixel alpha; pixels the image leaves transparent show
// what lies beneath. `dst` moves the window's top-left corner there first.
BOOL UpdateLayeredWindow(HWND hWnd, const QImage& image, const POINT* dst = nullptr);
