#pragma once

#include "toolkit/control.h"

// Text in a control. The text style is a set of DT_* flags; by default a
// single line, left aligned and vertically centred.
class CLabelUI : public CControlUI {
public:
    LPCTSTR GetClass() const override;

    UINT GetTextStyle() const { return m_textStyle; }
    // Replaces the whole style (DT_CENTER, DT_VCENTER | DT_SINGLELINE, ...).
    void SetTextStyle(UINT style);
    DWORD GetTextColor() const { return m_textColor; }
    void SetTextColor(DWORD color);
    void SetDisabledTextColor(DWORD color);
    const RECT& GetTextPadding() const { return m_textPadding; }
    void SetTextPadding(RECT rc);
    void SetEndEllipsis(bool on);

    void SetAttribute(LPCTSTR name, LPCTSTR value) override;
    void PaintText(HDC hDC) override;
    // True when a single-line text does not fit and is cut with "...".
    bool IsTextCut() const;
    // A text that would be cut is not drawn at all (attribute
    // "dropwhencut"): for a line that is whole or nothing.
    void SetDropWhenCut(bool on);
    bool IsTextDropped() const { return m_dropWhenCut && IsTextCut(); }
    // A small image of the skin drawn just before the text (a state mark);
    // empty for none. A left-aligned text moves right to make room.
    void SetTextMark(LPCTSTR image);
    const CDuiString& GetTextMark() const { return m_textMark; }
    // Where the mark is drawn; empty without one.
    RECT TextMarkRect() const;
    static constexpr int TEXT_MARK_SIZE = 10;
    static constexpr int TEXT_MARK_GAP = 6;

protected:
    // The colour for the current state; 0 means the default.
    virtual DWORD CurrentTextColor() const;
    void DrawLabelText(HDC hDC, const RECT& rc, DWORD color) const;

    RECT m_textPadding;
    UINT m_textStyle = DT_VCENTER | DT_SINGLELINE;
    DWORD m_textColor = 0;
    DWORD m_disabledTextColor = 0;
    CDuiString m_textMark;
    bool m_dropWhenCut = false;
};

// A label kind of its own for static text; the same behaviour.
class CTextUI : public CLabelUI {
public:
    LPCTSTR GetClass() const override;
};
