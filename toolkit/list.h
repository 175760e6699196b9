#pragma once

#include <utility>
#include <vector>

#include <QPointer>

#include "toolkit/container.h"

class QScrollBar;
class CListUI;

// One column of a list header: a text, a width, and optionally child
// controls (the header check box) laid out inside its inset.
class CListHeaderItemUI : public CContainerUI {
public:
    CListHeaderItemUI();

    LPCTSTR GetClass() const override;
    void SetAttribute(LPCTSTR name, LPCTSTR value) override;
    void PaintText(HDC hDC) override;
    void PaintBorder(HDC hDC) override;
    // The mark the column's cells show before `text` (layout attribute
    // `textmarks="Online:state_online.png;Offline:state_offline.png"`),
    // empty for none.
    CDuiString TextMarkFor(const CDuiString& text) const;
    // The arrow at the column's right end that says the list is sorted by
    // it: 1 rising, -1 falling, 0 none.
    int GetSortMark() const { return m_sortMark; }
    void SetSortMark(int mark);
    // A left press on the column (not on a control in it) sends
    // "headerclick" from the column, wParam the mouse keys. A column of a
    // fixed width is resized by dragging its separator (the last
    // SEPARATOR_GRIP pixels of its right end) instead; "headersized"
    // follows the release.
    void DoEvent(TEventUI& event) override;
    static constexpr int SEPARATOR_GRIP = 5;
    static constexpr int MIN_WIDTH = 24;
    static constexpr int MAX_WIDTH = 2000;

private:
    bool OnSeparator(POINT pt) const;

    std::vector<std::pair<CDuiString, CDuiString>> m_textMarks;
    int m_sortMark = 0;
    bool m_sizing = false;
    int m_sizingFromX = 0;
    int m_sizingFromWidth = 0;
    UINT m_textStyle = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS;
    DWORD m_textColor = 0;
    DWORD m_sepColor = 0;
};

// The header of a list: its items are the columns, left to right.
class CListHeaderUI : public CHorizontalLayoutUI {
public:
    CListHeaderUI();

    LPCTSTR GetClass() const override;
    SIZE EstimateSize(SIZE available) override;
    // The columns end this far in from the right edge, over the list's
    // vertical scroll bar while it shows; the background still spans it.
    void SetReservedRight(int width) { m_reservedRight = width; }
    void SetPos(RECT rc) override;
    void PaintBkColor(HDC hDC) override;

private:
    int m_reservedRight = 0;
};

// A row of a list. Its children are the row's cells; with a header, child i
// takes the x-range of column i, otherwise the children run left to right.
// A left press on the row (or on a cell, or on a label in a cell) sends
// "itemclick" from the row (wParam the mouse keys, MK_SHIFT among them),
// then the list's "itemselect", also when the row
// was current already: every click chooses the row. A right press makes the
// row current without a notification; the list's "menu" follows.
class CListContainerElementUI : public CContainerUI {
public:
    LPCTSTR GetClass() const override;

    CListUI* GetOwner() const { return m_owner; }
    void SetOwner(CListUI* owner) { m_owner = owner; }
    int GetIndex() const { return m_index; }
    void SetIndex(int index) { m_index = index; }
    bool IsSelected() const { return m_selected; }
    // Makes the row the owner's current row.
    bool Select(bool select = true);
    // The owner's bookkeeping of the current row; no notification.
    void SetSelectedState(bool selected);
    bool IsHot() const { return m_hot; }
    // The row's own text colour (layout attribute `textcolor`), 0 for none:
    // its text, and the labels in it without a colour of their own, take it
    // instead of the list's item text colour.
    DWORD GetTextColor() const { return m_textColor; }
    void SetTextColor(DWORD color);

    void SetAttribute(LPCTSTR name, LPCTSTR value) override;
    SIZE EstimateSize(SIZE available) override;
    void SetPos(RECT rc) override;
    // A row out of view takes its place but lays out its cells only when it
    // comes into view, so that long lists stay cheap to lay out.
    void PlaceOutOfView(RECT rc);
    void DoEvent(TEventUI& event) override;
    void DoPaint(HDC hDC, const RECT& rcPaint) override;
    void PaintBkColor(HDC hDC) override;

protected:
    DWORD m_textColor = 0;

private:
    CListUI* m_owner = nullptr;
    int m_index = -1;
    bool m_selected = false;
    bool m_hot = false;
};

// A row that shows only its text (combo box entries, menu commands).
class CListLabelElementUI : public CListContainerElementUI {
public:
    CListLabelElementUI();

    LPCTSTR GetClass() const override;
    void SetAttribute(LPCTSTR name, LPCTSTR value) override;
    void PaintText(HDC hDC) override;

private:
    UINT m_textStyle = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS;
    RECT m_textPadding{8, 0, 8, 0};
};

// The scrolled area of a list that holds its rows.
class CListBodyUI : public CContainerUI {
public:
    explicit CListBodyUI(CListUI* owner);
    ~CListBodyUI() override;

    LPCTSTR GetClass() const override;
    void SetPos(RECT rc) override;
    void DoPaint(HDC hDC, const RECT& rcPaint) override;
    CControlUI* FindControlAt(POINT pt) override;
    void DoEvent(TEventUI& event) override;

    int GetScrollPos() const { return m_scrollPos; }
    void SetScrollPos(int pos);
    int GetContentHeight() const { return m_contentHeight; }
    // The width of the vertical scroll bar when the rows do not fit into a
    // body of `height` pixels, else 0: the rows and the header leave it free.
    int ScrollBarWidthFor(int height) const;
    // Scrolls so that the row lies inside the visible area.
    void EnsureVisible(int index);
    // The native scroll bar, once the list has a window; null before.
    QScrollBar* ScrollBar() const;

protected:
    void OnAttached() override;
    void SyncNative() override;

private:
    void LayoutRows();
    int VisibleHeight() const;
    int MeasureContent() const;
    int ScrollBarWidth() const;

    CListUI* m_owner;
    QPointer<QScrollBar> m_scrollBar;
    int m_scrollPos = 0;
    int m_contentHeight = 0;
    bool m_syncingBar = false;
};

// A list with an optional header and rows of CListContainerElementUI.
// The item operations (GetItemAt, GetCount, AddAt, RemoveAll...) act on the
// rows. Notifications: "itemselect" (sender the list, wParam the new current
// row, lParam the previous) when the current row changes by code, and on
// every left press on a row; the arrow, Home, End and page keys move the
// current row without it; "itemclick" from the row pressed; "menu"
// from the list on a context request on the list or on any of its rows, with
// the mouse point in client coordinates; the row under the mouse becomes
// current first, without "itemselect". A hidden row (SetVisible(false))
// keeps its index but takes no room, and the keys pass over it.
class CListUI : public CVerticalLayoutUI {
public:
    CListUI();

    LPCTSTR GetClass() const override;

    CListHeaderUI* GetHeader() const { return m_header; }
    CListBodyUI* GetList() const { return m_body; }

    CControlUI* GetItemAt(int index) const override;
    int GetItemIndex(CControlUI* control) const override;
    bool SetItemIndex(CControlUI* control, int index) override;
    int GetCount() const override;
    [[nodiscard]] bool Add(CControlUI* control) override;
    // Rows must be CListContainerElementUI (or derived); anything else is
    // refused. The header element of a layout goes to the header.
    [[nodiscard]] bool AddAt(CControlUI* control, int index) override;
    bool Remove(CControlUI* control, bool doNotDestroy = false) override;
    bool RemoveAt(int index, bool doNotDestroy = false) override;
    void RemoveAll() override;
    // For a refill that reuses its first `count` rows: the rows past them go
    // and, as after RemoveAll, no row is current and the list is scrolled
    // to its top.
    void KeepRows(int count);

    // The current row, -1 when none.
    int GetCurSel() const { return m_curSel; }
    int SelectedIndex() const { return m_curSel; }
    // Makes a row current (-1 for none); sends "itemselect" when it changes
    // and `triggerEvent`.
    bool SelectItem(int index, bool takeFocus = false, bool triggerEvent = true);
    // Makes a row current and sends "itemselect" whether or not it was
    // current: the user chose it.
    void PickItem(int index);
    void EnsureVisible(int index);

    DWORD GetItemLineColor() const { return m_itemLineColor; }
    void SetItemLineColor(DWORD color);
    DWORD GetItemTextColor() const { return m_itemTextColor; }
    void SetItemTextColor(DWORD color);
    DWORD GetItemBkColor() const { return m_itemBkColor; }
    DWORD GetItemAltBkColor() const { return m_itemAltBkColor; }
    DWORD GetItemHotBkColor() const { return m_itemHotBkColor; }
    void SetItemHotBkColor(DWORD color);
    DWORD GetItemSelectedBkColor() const { return m_itemSelectedBkColor; }
    void SetItemSelectedBkColor(DWORD color);
    int GetItemHeight() const { return m_itemHeight; }
    // One row's height, the step of the wheel and the arrow keys.
    int RowStep() const;
    int GetItemFont() const { return m_itemFont; }

    void SetPos(RECT rc) override;
    void SetAttribute(LPCTSTR name, LPCTSTR value) override;
    void DoEvent(TEventUI& event) override;
    // The header's controls (its tick box), then the list as one stop: the
    // keys move through its rows.
    void CollectTabStops(std::vector<CControlUI*>& stops) override;

protected:
    bool IsTabStopByDefault() const override { return true; }

private:
    void RenumberFrom(int index);
    // The shown row `rows` shown rows from `from` in the direction of
    // `step` (1 or -1), or the last shown one on the way at an end; -1 when
    // there is none.
    int ShownRowFrom(int from, int step, int rows) const;

    CListHeaderUI* m_header;
    CListBodyUI* m_body;
    int m_curSel = -1;
    int m_itemHeight = 28;
    int m_itemFont = -1;
    DWORD m_itemLineColor = 0;
    DWORD m_itemTextColor = 0;
    DWORD m_itemBkColor = 0;
    DWORD m_itemAltBkColor = 0;
    DWORD m_itemHotBkColor = 0;
    DWORD m_itemSelectedBkColor = 0;
};
