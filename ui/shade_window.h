#pragma once

#include <cstdint>

#include "toolkit/paint_manager.h"
#include "toolkit/window_wnd.h"

// The layered window beneath a context menu that paints the menu's shadow
// frame from the skin. The menu creates it, moves and sizes it with itself
// and closes it; it repaints only after its size has changed, on the next
// tick of its timer. The object deletes itself once its window is gone.
class CShadeWindow : public CWindowWnd {
public:
    static constexpr std::uintptr_t REDRAW_TIMER_ID = 9000;
    static constexpr UINT REDRAW_PERIOD_MS = 10;
    static constexpr const char* FRAME_IMAGE = "file='menu_bk.png' corner='40,8,8,8'";
    // The styles the menu creates it with.
    static constexpr DWORD STYLE = WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS;
    static constexpr DWORD EX_STYLE = WS_EX_LAYERED | WS_EX_TOOLWINDOW;

    LPCTSTR WindowClassName() const override;
    UINT GetClassStyle() const override;
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    void FinalMessageHook(HWND hWnd) override;

    // How many times the frame was drawn; for tests.
    int RedrawCount() const { return m_redrawCount; }

private:
    void RedrawShadow();

    uint8_t m_needsRedraw = 0;
    // Never attached to a window: it only gives the drawing the skin.
    CPaintManagerUI m_paintManager;
    int m_redrawCount = 0;
};
