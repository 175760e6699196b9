#include "ui/menu_wnd.h"

#include "toolkit/control.h"
#include "toolkit/win_api.h"
#include "ui/shade_window.h"

const char* MenuLayoutFor(int32_t kind) {
    switch (kind) {
        case MENU_KIND_REMOTE:
            return "menu_remote.xml";
        case MENU_KIND_LOCAL:
            return "menu_local.xml";
        case MENU_KIND_BROADCAST:
            return "menu_broadcast.xml";
        case MENU_KIND_SITE:
            return "menu_site.xml";
        case MENU_KIND_COLUMNS:
            return "menu_columns.xml";
        default:
            return nullptr;
    }
}

// Only the bottom and right edges are tested, each axis by itself. With a work area from 0 to 1040
// and an anchor y of 1000, a menu 200 high would end at 1200, so its top becomes 1040 - 200 = 840;
// one 1100 high does not fit at all and starts at 0.
POINT PlaceInWorkArea(POINT anchor, SIZE size, const RECT& workArea) {
    RECT rc{anchor.x, anchor.y, anchor.x + size.cx, anchor.y + size.cy};
    if (rc.bottom > workArea.bottom) {
        if (size.cy >= RectHeight(workArea)) {
            rc.top = 0;
        } else {
            rc.top = workArea.bottom - size.cy;
        }
    }
    if (rc.right > workArea.right) {
        if (size.cx >= RectWidth(workArea)) {
            rc.left = 0;
        } else {
            rc.left = workArea.right - size.cx;
        }
    }
    return POINT{rc.left, rc.top};
}

LPCTSTR CMenuWnd::WindowClassName() const {
    return "MenuWnd";
}

// m_shadow is a plain pointer and may outlive its object, so it is handed out only while the
// tracked widget exists. Reach the shadow through this method, not through the field.
CShadeWindow* CMenuWnd::Shadow() const {
    QWidget* window = m_shadowWindow.data();
    return window != nullptr && IsWindow(window) ? m_shadow : nullptr;
}

bool CMenuWnd::ShowAt(CControlUI* owner, int x, int y) {
    if (owner == nullptr || owner->GetManager() == nullptr ||
        MenuLayoutFor(m_menuKind) == nullptr) {
        return false;
    }
    // Stored before Create, because PlaceOnScreen reads m_anchor while the window is being
    // created.
    m_owner = owner;
    // A weak reference: it does not keep the owner alive, it only lets HandleNotification find out
    // that the owner is gone.
    m_ownerAlive = owner->LifeToken();
    m_anchor = POINT{x, y};
    HWND parent = owner->GetManager()->GetPaintWindow();
    if (parent == nullptr) {
        return false;
    }
    // The shadow first, so that the menu lies above it. Without a
    // compositor its translucent frame would show as a black one: the menu's
    // own border then suffices.
    if (Shadow() == nullptr && IsCompositingManagerRunning()) {
        auto* shadow = new CShadeWindow;
        // A shadow that cannot be created is no failure of the menu, which then opens without one.
        if (shadow->Create(parent, "", CShadeWindow::STYLE, CShadeWindow::EX_STYLE) == nullptr) {
            delete shadow;
        } else {
            m_shadow = shadow;
            m_shadowWindow = shadow->GetHWND();
        }
    }
    if (Create(parent, nullptr, STYLE, EX_STYLE) == nullptr) {
        // The shadow window already exists at this point and would stay on screen without its
        // menu.
        if (CShadeWindow* shadow = Shadow()) {
            shadow->Close(1);
        }
        m_shadow = nullptr;
        return false;
    }
    // Climbs to the outermost window, since the owner's paint window may itself be a child.
    HWND top = m_hWnd;
    while (HWND up = GetParent(top)) {
        top = up;
    }
    ::ShowWindow(m_hWnd, SW_SHOW);
    // The main window keeps its active look while the menu has the focus.
    ::SendMessageA(top, WM_NCACTIVATE, TRUE, 0);
    return true;
}

LRESULT CMenuWnd::OnCreate() {
    BuildFromLayout(MenuLayoutFor(m_menuKind), Frame::Kept);
    m_paintManager->SetRoundCorner(3, 3);
    // The round corners would undo the clip; the band wins.
    ClipToShadowBand();
    // Comes after the layout is built, because the position depends on the size the window has by
    // then.
    PlaceOnScreen();
    return 0;
}

// The move raises WM_MOVE, which takes the shadow along. Without a known work area the window
// stays where it was created.
void CMenuWnd::PlaceOnScreen() {
    RECT window;
    GetWindowRect(m_hWnd, &window);
    RECT work;
    if (!GetMonitorWorkArea(m_hWnd, MONITOR_DEFAULTTOPRIMARY, &work)) {
        return;
    }
    const POINT at = PlaceInWorkArea(m_anchor, SIZE{RectWidth(window), RectHeight(window)}, work);
    SetWindowPos(m_hWnd, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The region is relative to the window's own corner: a window of 200 by 300 keeps the part from
// (8, 8) to (192, 292). It is fixed to one size and has to be set again after each resize.
void CMenuWnd::ClipToShadowBand() {
    if (IsIconic(m_hWnd)) {
        return;
    }
    RECT window;
    GetWindowRect(m_hWnd, &window);
    SetWindowRgn(m_hWnd,
                 CreateRectRgn(SHADOW_BAND, SHADOW_BAND, RectWidth(window) - SHADOW_BAND,
                               RectHeight(window) - SHADOW_BAND),
                 TRUE);
}

LRESULT CMenuWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
        case WM_CREATE:
            return OnCreate();
        case WM_MOVE:
            if (CShadeWindow* shadow = Shadow()) {
                RECT window;
                GetWindowRect(m_hWnd, &window);
                SetWindowPos(shadow->GetHWND(), nullptr, window.left, window.top, 0, 0,
                             SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            }
            break;
        case WM_SIZE: {
            // The paint manager lays out first: it would set its own
            // window shape over the clip.
            const LRESULT result =
                DefaultHandling(uMsg, wParam, lParam);
            if (wParam != SIZE_MINIMIZED) {
                ClipToShadowBand();
            }
            if (CShadeWindow* shadow = Shadow()) {
                RECT window;
                GetWindowRect(m_hWnd, &window);
                SetWindowPos(shadow->GetHWND(), nullptr, 0, 0, RectWidth(window),
                             RectHeight(window), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            }
            // Returned here because the default handling has already run above and must not run
            // twice.
            return result;
        }
        case WM_KILLFOCUS: {
            // The window that gets the focus; it is null when that is none of this thread's
            // windows, which closes the menu too.
            HWND gaining = reinterpret_cast<HWND>(wParam);
            if (gaining == m_hWnd) {
                return 0;
            }
            CShadeWindow* shadow = Shadow();
            // A click on the shadow counts as one on the menu: the focus is taken back and the
            // menu stays open.
            if (shadow != nullptr && gaining == shadow->GetHWND()) {
                CWindowWnd::HandleMessage(uMsg, wParam, lParam);
                ::SetFocus(m_hWnd);
                return 0;
            }
            Close(1);
            break;
        }
        case WM_CLOSE:
            // The shadow is a separate window and has to be closed along with the menu.
            if (CShadeWindow* shadow = Shadow()) {
                shadow->Close(1);
            }
            break;
        // Keys and the mouse wheel end here and do not reach the default handling.
        case WM_KEYDOWN:
            if (wParam == VK_ESCAPE) {
                Close(1);
            }
            return 0;
        case WM_MOUSEWHEEL:
            return 0;
        default:
            break;
    }
    return DefaultHandling(uMsg, wParam, lParam);
}

// Selecting and clicking arrive as separate notifications: the first closes the menu, the second
// carries the command, which is the name of the clicked item.
void CMenuWnd::HandleNotification(TNotifyUI& msg) {
    if (msg.sType == DUI_MSGTYPE_ITEMSELECT) {
        Close(1);
    } else if (msg.sType == DUI_MSGTYPE_ITEMCLICK) {
        if (m_owner == nullptr || m_ownerAlive.expired() || msg.pSender == nullptr) {
            return;
        }
        if (CPaintManagerUI* manager = m_owner->GetManager()) {
            // Delivered after this handling has returned.
            manager->SendNotify(m_owner, msg.pSender->GetName().c_str(), 0, 0, true);
        }
    }
}

CMenuWnd* ShowContextMenu(CControlUI* owner, int32_t kind, POINT screenPoint) {
    auto* menu = new CMenuWnd;
    menu->m_menuKind = kind;
    // After a success the menu deletes itself, so the delete belongs to the failure path alone.
    if (!menu->ShowAt(owner, screenPoint.x, screenPoint.y)) {
        delete menu;
        return nullptr;
    }
    return menu;
}
