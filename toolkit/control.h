#pragma once

#include <memory>
#include <vector>

#include "toolkit/ui_string.h"
#include "toolkit/win_types.h"

class CPaintManagerUI;
class QFont;
class QWidget;

// What the paint manager hands a control about the mouse and keyboard.
enum EVENTTYPE_UI {
    UIEVENT_MOUSEMOVE = 1,
    UIEVENT_MOUSEENTER,
    UIEVENT_MOUSELEAVE,
    UIEVENT_BUTTONDOWN,
    UIEVENT_BUTTONUP,
    UIEVENT_DBLCLICK,
    UIEVENT_RBUTTONDOWN,
    UIEVENT_RBUTTONUP,
    UIEVENT_CONTEXTMENU,
    UIEVENT_SCROLLWHEEL,
    UIEVENT_KEYDOWN,
    UIEVENT_SETFOCUS,
    UIEVENT_KILLFOCUS,
};

struct TEventUI {
    int Type = 0;
    class CControlUI* pSender = nullptr;
    POINT ptMouse;  // client coordinates of the window
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

// The base of every control. Controls are light objects: the window's paint
// manager lays them out, paints them and routes the mouse to them. Only form
// controls (edits, combo boxes) and the list's scroll bar own a native widget.
// A control belongs to its parent container, which destroys it.
class CControlUI {
public:
    CControlUI();
    virtual ~CControlUI();
    CControlUI(const CControlUI&) = delete;
    CControlUI& operator=(const CControlUI&) = delete;

    // "ControlUI", "ButtonUI", ...: the element name with the suffix "UI".
    virtual LPCTSTR GetClass() const;

    const CDuiString& GetName() const { return m_name; }
    void SetName(LPCTSTR name);
    virtual CDuiString GetText() const;
    virtual void SetText(LPCTSTR text);
    const CDuiString& GetToolTip() const { return m_toolTip; }
    void SetToolTip(LPCTSTR text);
    // What assistive technology calls the control where its text does not
    // say it (icon buttons, tick boxes); the layout's "accessiblename".
    const CDuiString& GetAccessibleName() const { return m_accessibleName; }
    void SetAccessibleName(LPCTSTR name);
    const CDuiString& GetUserData() const { return m_userData; }
    void SetUserData(LPCTSTR text);
    std::uintptr_t GetTag() const { return m_tag; }
    void SetTag(std::uintptr_t tag) { m_tag = tag; }

    CPaintManagerUI* GetManager() const { return m_manager; }
    CControlUI* GetParent() const { return m_parent; }
    // Joins the control (and its children) to a manager; called by the
    // containers and by CPaintManagerUI::AttachDialog.
    virtual void SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init = true);

    // Visible as set; shown only when every ancestor is shown too.
    virtual bool IsVisible() const { return m_visible && m_internVisible; }
    bool IsOwnVisible() const { return m_visible; }
    virtual void SetVisible(bool visible = true);
    // The container's part of visibility (hidden tabs, hidden ancestors).
    virtual void SetInternVisible(bool visible = true);
    virtual bool IsEnabled() const { return m_enabled; }
    virtual void SetEnabled(bool enabled = true);
    bool IsMouseEnabled() const { return m_mouseEnabled; }
    void SetMouseEnabled(bool enabled) { m_mouseEnabled = enabled; }
    // True for controls that take the mouse themselves, so that a press on
    // them does not drag the window by its caption.
    virtual bool IsInteractive() const { return false; }

    // Colours are ARGB.
    DWORD GetBkColor() const { return m_bkColor; }
    void SetBkColor(DWORD color);
    void SetBkColor2(DWORD color);
    DWORD GetBorderColor() const { return m_borderColor; }
    void SetBorderColor(DWORD color);
    DWORD GetFocusBorderColor() const { return m_focusBorderColor; }
    void SetFocusBorderColor(DWORD color);
    int GetBorderSize() const { return m_borderSize; }
    void SetBorderSize(int size);
    void SetBorderRound(SIZE round);
    const CDuiString& GetBkImage() const { return m_bkImage; }
    void SetBkImage(LPCTSTR image);

    // Geometry, in client coordinates of the window.
    const RECT& GetPos() const { return m_pos; }
    virtual void SetPos(RECT rc);
    int GetWidth() const { return m_pos.right - m_pos.left; }
    int GetHeight() const { return m_pos.bottom - m_pos.top; }
    int GetFixedWidth() const { return m_fixedWidth; }
    void SetFixedWidth(int cx);
    int GetFixedHeight() const { return m_fixedHeight; }
    void SetFixedHeight(int cy);
    int GetMinWidth() const { return m_minWidth; }
    void SetMinWidth(int cx);
    int GetMaxWidth() const { return m_maxWidth; }
    void SetMaxWidth(int cx);
    int GetMinHeight() const { return m_minHeight; }
    void SetMinHeight(int cy);
    int GetMaxHeight() const { return m_maxHeight; }
    void SetMaxHeight(int cy);
    const RECT& GetPadding() const { return m_padding; }
    void SetPadding(RECT rc);
    bool IsFloat() const { return m_float; }
    void SetFloat(bool floating = true);
    // The float position, relative to the parent's top-left corner.
    const RECT& GetFloatPos() const { return m_floatPos; }
    void SetFloatPos(RECT rc);
    // The size the control asks of its layout; 0 means "share the space".
    virtual SIZE EstimateSize(SIZE available);

    // Sets one layout attribute by its name (see toolkit/LAYOUT.md).
    virtual void SetAttribute(LPCTSTR name, LPCTSTR value);

    // Font: an entry of the toolkit's font table, -1 for the window's default.
    int GetFont() const { return m_font; }
    void SetFont(int fontIndex);
    // The font the control paints its text with: its own, else the window's.
    const QFont& PaintFont() const;

    void Invalidate();
    // Asks for a new layout of the window before the next paint.
    void NeedUpdate();
    void NeedParentUpdate();

    // Painting, called by the paint manager with an active painter.
    virtual void DoPaint(HDC hDC, const RECT& rcPaint);
    virtual void PaintBkColor(HDC hDC);
    virtual void PaintBkImage(HDC hDC);
    virtual void PaintStatusImage(HDC hDC);
    virtual void PaintText(HDC hDC);
    virtual void PaintBorder(HDC hDC);

    // Mouse and keyboard from the paint manager. Events a control does not
    // take go on to its parent.
    virtual void DoEvent(TEventUI& event);
    // The deepest visible control under the point, or null.
    virtual CControlUI* FindControlAt(POINT pt);
    // The first control of this subtree (itself included) with the name.
    virtual CControlUI* FindControlByName(LPCTSTR name);
    // For a control that became the manager's focus target or lost it.
    virtual void SetFocus();
    bool IsFocused() const { return m_focused; }
    // Whether Tab stops at the control: buttons, options, check boxes,
    // edits, combo boxes and lists do, unless the layout says
    // tabstop="false".
    bool IsTabStop() const;
    // Adds the shown, enabled controls of this subtree that Tab stops at,
    // in tree order (the reading order of the layouts).
    virtual void CollectTabStops(std::vector<CControlUI*>& stops);
    // The native widget that takes the keys while the control has the
    // focus; null for controls the window's own widget serves.
    virtual QWidget* FocusWidget() const { return nullptr; }

    // A token that lives as long as the control; queued work holds it weakly.
    std::weak_ptr<void> LifeToken();

protected:
    // Whether Tab stops at controls of this class.
    virtual bool IsTabStopByDefault() const { return false; }
    // Native widget upkeep for the controls that own one: geometry,
    // visibility and enabled state follow the control.
    virtual void SyncNative() {}
    // Called when the control joined a manager that has a window.
    virtual void OnAttached() {}
    void PaintImage(HDC hDC, const CDuiString& image);
    // The background and the border in a colour of the current state (with
    // the control's gradient end, corners and border size as set).
    void PaintBackground(HDC hDC, DWORD color);
    void PaintFrame(HDC hDC, DWORD color, int size);

    CPaintManagerUI* m_manager = nullptr;
    CControlUI* m_parent = nullptr;
    CDuiString m_name;
    CDuiString m_text;
    CDuiString m_toolTip;
    CDuiString m_accessibleName;
    CDuiString m_userData;
    CDuiString m_bkImage;
    std::uintptr_t m_tag = 0;
    RECT m_pos;
    RECT m_padding;
    RECT m_floatPos;
    SIZE m_borderRound;
    int m_fixedWidth = 0;
    int m_fixedHeight = 0;
    int m_minWidth = 0;
    int m_maxWidth = 99999;
    int m_minHeight = 0;
    int m_maxHeight = 99999;
    int m_borderSize = 0;
    int m_font = -1;
    DWORD m_bkColor = 0;
    DWORD m_bkColor2 = 0;
    DWORD m_borderColor = 0;
    DWORD m_focusBorderColor = 0;
    bool m_visible = true;
    bool m_internVisible = true;
    bool m_enabled = true;
    bool m_mouseEnabled = true;
    bool m_float = false;
    bool m_focused = false;
    int m_tabStop = -1;  // -1: as the class says

private:
    std::shared_ptr<int> m_lifeToken;
};
