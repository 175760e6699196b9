#pragma once

#include <cstdint>
#include <memory>

#include <QPointer>
#include <QWidget>

#include "ui/layout_window.h"

class CControlUI;
class CShadeWindow;

// Which layout a context menu shows.
inline constexpr int32_t MENU_KIND_REMOTE = 0;     // "menu_remote.xml": a logged-in device
inline constexpr int32_t MENU_KIND_LOCAL = 1;      // "menu_local.xml": a device not logged in
inline constexpr int32_t MENU_KIND_BROADCAST = 2;  // "menu_broadcast.xml": a search result
inline constexpr int32_t MENU_KIND_SITE = 3;       // "menu_site.xml": the title bar's site menu
inline constexpr int32_t MENU_KIND_COLUMNS = 4;    // "menu_columns.xml": the device list's optional columns

// The layout file of a menu kind, or null for an unknown kind.
const char* MenuLayoutFor(int32_t kind);

// Where a window of the given size, asked for at `anchor`, goes so that it
// stays inside the work area: flush with its bottom or right edge when it
// would cross it, and at the screen's top or left (0) when it is at least
// as tall or as wide as the work area.
POINT PlaceInWorkArea(POINT anchor, SIZE size, const RECT& workArea);

// The pop-up menu of the main window's lists. It shows the layout of its
// kind at a screen point inside the work area over a CShadeWindow, and hands
// the chosen command back to the owner's paint manager as an asynchronous
// notification whose type is the command's name and whose sender is the
// owner. It closes when an item is chosen, when the focus goes to any window
// but itself or its shadow, or on Escape, and deletes itself once its window
// is gone.
class CMenuWnd : public CLayoutWindow {
public:
    static constexpr DWORD STYLE = WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    static constexpr DWORD EX_STYLE = WS_EX_TOOLWINDOW;
    // The band on every side that the menu clips away for the shadow.
    static constexpr int SHADOW_BAND = 8;

    LPCTSTR WindowClassName() const override;
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    void HandleNotification(TNotifyUI& msg) override;

    // Creates the shadow and the menu windows over the owner's window and
    // shows the menu at (x, y), screen coordinates. Set m_menuKind first.
    // False, with nothing shown, for a null owner, an owner outside any
    // window, an unknown kind, or windows that could not be made; the object
    // is then the caller's to delete.
    [[nodiscard]] bool ShowAt(CControlUI* owner, int x, int y);
    // Moves the window to m_anchor, kept inside the work area.
    void PlaceOnScreen();

    // The shadow window while it exists, else null.
    CShadeWindow* Shadow() const;

    int32_t m_menuKind = MENU_KIND_REMOTE;

private:
    LRESULT OnCreate() override;
    void ClipToShadowBand();

    CControlUI* m_owner = nullptr;
    // The owner may leave its window while the menu is open.
    std::weak_ptr<void> m_ownerAlive;
    POINT m_anchor;
    CShadeWindow* m_shadow = nullptr;
    // The shadow can end first (its owner window closing): its object is
    // used only while this still names a live window.
    QPointer<QWidget> m_shadowWindow;
};

// Opens a context menu of `kind` for the list control `owner` at a screen
// point; the menu deletes itself when it closes. Returns the menu, or null
// when none could be shown.
CMenuWnd* ShowContextMenu(CControlUI* owner, int32_t kind, POINT screenPoint);
