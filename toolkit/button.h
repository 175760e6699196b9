#pragma once

#include "toolkit/label.h"

// A push button: "click" when the mouse is released over it after a press,
// or on Space/Return while it has the focus.
class CButtonUI : public CLabelUI {
public:
    CButtonUI();

    LPCTSTR GetClass() const override;
    bool IsInteractive() const override { return true; }

    // Sends "click"; false when the button is disabled or hidden.
    virtual bool Activate();

    void SetNormalImage(LPCTSTR image);
    void SetHotImage(LPCTSTR image);
    void SetPushedImage(LPCTSTR image);
    void SetDisabledImage(LPCTSTR image);
    void SetHotBkColor(DWORD color);
    void SetPushedBkColor(DWORD color);
    bool IsHot() const { return m_hot; }
    bool IsPushed() const { return m_pushed; }

    void SetEnabled(bool enabled = true) override;
    void SetAttribute(LPCTSTR name, LPCTSTR value) override;
    void DoEvent(TEventUI& event) override;
    void PaintBkColor(HDC hDC) override;
    void PaintStatusImage(HDC hDC) override;

protected:
    bool IsTabStopByDefault() const override { return true; }
    DWORD CurrentTextColor() const override;
    // True when neither images nor colours are set: drawn by the style.
    virtual bool UsesNativeLook() const;
    virtual void PaintNative(HDC hDC);

    CDuiString m_normalImage;
    CDuiString m_hotImage;
    CDuiString m_pushedImage;
    CDuiString m_focusedImage;
    CDuiString m_disabledImage;
    DWORD m_hotBkColor = 0;
    DWORD m_pushedBkColor = 0;
    DWORD m_disabledBkColor = 0;
    DWORD m_hotTextColor = 0;
    DWORD m_pushedTextColor = 0;
    bool m_hot = false;
    bool m_pushed = false;
};

// A button with a selected state. In a group, selecting one option
// unselects the others of the group in the same window. A click sends
// "click" first (the state is still the old one), then changes the state,
// which sends "selectchanged".
class COptionUI : public CButtonUI {
public:
    ~COptionUI() override;

    LPCTSTR GetClass() const override;

    bool Activate() override;
    bool IsSelected() const { return m_selected; }
    // Sends "selectchanged" when the state changes and `triggerEvent`.
    virtual void Selected(bool selected, bool triggerEvent = true);
    const CDuiString& GetGroup() const { return m_group; }
    void SetGroup(LPCTSTR group);
    void SetSelectedImage(LPCTSTR image);
    void SetSelectedBkColor(DWORD color);
    void SetSelectedTextColor(DWORD color);

    void SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init = true) override;
    void SetAttribute(LPCTSTR name, LPCTSTR value) override;
    void PaintBkColor(HDC hDC) override;
    void PaintStatusImage(HDC hDC) override;
    void PaintBorder(HDC hDC) override;
    void PaintText(HDC hDC) override;

protected:
    DWORD CurrentTextColor() const override;
    bool UsesNativeLook() const override;
    void PaintNative(HDC hDC) override;

    CDuiString m_group;
    CDuiString m_selectedImage;
    CDuiString m_selectedHotImage;
    DWORD m_selectedBkColor = 0;
    DWORD m_selectedTextColor = 0;
    DWORD m_selectedBorderColor = 0;
    bool m_selected = false;
};

// A check box: an option without a group that toggles on every click.
class CCheckBoxUI : public COptionUI {
public:
    LPCTSTR GetClass() const override;

    bool GetCheck() const { return IsSelected(); }
    void SetCheck(bool check, bool triggerEvent = true) { Selected(check, triggerEvent); }
};
