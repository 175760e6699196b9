#pragma once

#include <vector>

#include "toolkit/control.h"

// A control that owns children. The plain container stacks its children:
// each one fills the inner area (the control's rectangle less its inset).
class CContainerUI : public CControlUI {
public:
    CContainerUI();
    ~CContainerUI() override;

    LPCTSTR GetClass() const override;

    virtual CControlUI* GetItemAt(int index) const;
    virtual int GetItemIndex(CControlUI* control) const;
    virtual bool SetItemIndex(CControlUI* control, int index);
    virtual int GetCount() const;
    [[nodiscard]] virtual bool Add(CControlUI* control);
    // Inserts at `index` (0..GetCount()); false (and the control is not taken)
    // when the index is out of range or the control is null.
    [[nodiscard]] virtual bool AddAt(CControlUI* control, int index);
    // Removes and destroys the child, unless `doNotDestroy`.
    virtual bool Remove(CControlUI* control, bool doNotDestroy = false);
    virtual bool RemoveAt(int index, bool doNotDestroy = false);
    virtual void RemoveAll();

    const RECT& GetInset() const { return m_inset; }
    void SetInset(RECT rc);
    int GetChildPadding() const { return m_childPadding; }
    void SetChildPadding(int padding);

    void SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init = true) override;
    void SetVisible(bool visible = true) override;
    void SetInternVisible(bool visible = true) override;
    void SetEnabled(bool enabled = true) override;
    void SetPos(RECT rc) override;
    void SetAttribute(LPCTSTR name, LPCTSTR value) override;
    void DoPaint(HDC hDC, const RECT& rcPaint) override;
    CControlUI* FindControlAt(POINT pt) override;
    CControlUI* FindControlByName(LPCTSTR name) override;
    void CollectTabStops(std::vector<CControlUI*>& stops) override;

protected:
    // The inner area of a rectangle: less the inset.
    RECT InnerRect(const RECT& rc) const;
    // Places the float children, relative to this control's top-left.
    void PlaceFloatChildren();
    // Attaches a freshly inserted child to this container.
    void AdoptChild(CControlUI* control);

    std::vector<CControlUI*> m_items;
    RECT m_inset;
    int m_childPadding = 0;
};

// Children top to bottom. Children without a fixed height share the height
// that the fixed ones leave; a child without a fixed width takes the width.
class CVerticalLayoutUI : public CContainerUI {
public:
    LPCTSTR GetClass() const override;
    void SetPos(RECT rc) override;
};

// Children left to right; the mirror image of CVerticalLayoutUI.
class CHorizontalLayoutUI : public CContainerUI {
public:
    LPCTSTR GetClass() const override;
    void SetPos(RECT rc) override;
};

// Shows one child at a time.
class CTabLayoutUI : public CContainerUI {
public:
    LPCTSTR GetClass() const override;
    [[nodiscard]] bool Add(CControlUI* control) override;
    [[nodiscard]] bool AddAt(CControlUI* control, int index) override;
    bool Remove(CControlUI* control, bool doNotDestroy = false) override;
    void RemoveAll() override;
    void SetAttribute(LPCTSTR name, LPCTSTR value) override;

    int GetCurSel() const { return m_curSel; }
    // Shows child `index`; false when there is no such child. Sends
    // "tabselect" when the shown child changes.
    bool SelectItem(int index);
    bool SelectItem(CControlUI* control);

private:
    void ApplySelection();

    int m_curSel = -1;
    int m_initialSel = 0;
};
