/*
 * Paints a skin frame into a transparent image the size of the client area and hands it to the
 * layered window. A size message only sets a flag; the timer started on creation finds it and
 * repaints, so several size changes between two ticks cost one drawing. Messages handled here
 * still go on to the base class. The object must live on the heap, since its last hook deletes it.
 */
#include "ui/shade_window.h"

#include <QImage>
#include <QPainter>

#include "toolkit/render_engine.h"
#include "toolkit/win_api.h"

LPCTSTR CShadeWindow::WindowClassName() const {
    return "UIShadow";
}

UINT CShadeWindow::GetClassStyle() const {
    return CS_VREDRAW | CS_HREDRAW;
}

LRESULT CShadeWindow::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
        case WM_CREATE:
            SetTimer(m_hWnd, REDRAW_TIMER_ID, REDRAW_PERIOD_MS, nullptr);
            break;
        case WM_SIZE:
            m_needsRedraw = 1;
            break;
        case WM_CLOSE:
            KillTimer(m_hWnd, REDRAW_TIMER_ID);
            break;
        case WM_TIMER:
            // A size change while minimised stays marked until the window
            // is restored.
            if (wParam == REDRAW_TIMER_ID && m_needsRedraw == 1 && !IsIconic(m_hWnd)) {
                RedrawShadow();
            }
            break;
        default:
            break;
    }
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

void CShadeWindow::RedrawShadow() {
    RECT client;
    GetClientRect(m_hWnd, &client);
    const int width = RectWidth(client);
    const int height = RectHeight(client);
    if (width > 0 && height > 0) {
        // Every pixel the frame does not cover stays fully transparent.
        QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
        image.fill(0);
        {
            // The inner scope ends the painter before the image is passed on.
            QPainter painter(&image);
            CRenderEngine::DrawImageString(&painter, &m_paintManager, client, client, FRAME_IMAGE,
                                           nullptr);
        }
        RECT window;
        GetWindowRect(m_hWnd, &window);
        const POINT topLeft{window.left, window.top};
        UpdateLayeredWindow(m_hWnd, image, &topLeft);
        ++m_redrawCount;
    }
    // Cleared for an empty client area too, so a window of no size is not tried again on each
    // tick.
    m_needsRedraw = 0;
}

void CShadeWindow::FinalMessageHook(HWND hWnd) {
    CWindowWnd::FinalMessageHook(hWnd);
    delete this;
}
