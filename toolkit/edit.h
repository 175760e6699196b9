#pragma once

#include <memory>

#include <QPointer>

#include "toolkit/label.h"

class QLineEdit;
class QStyle;

// A one-line text field. It owns a native line edit placed over it once the
// control is in a window; the control paints the background and the border
// (so SetBorderColor shows at once). Sends "textchanged" and "return". A
// text cut by the field's width is its tool tip.
class CEditUI : public CLabelUI {
public:
    CEditUI();
    ~CEditUI() override;

    LPCTSTR GetClass() const override;
    bool IsInteractive() const override { return true; }

    CDuiString GetText() const override;
    void SetText(LPCTSTR text) override;
    void SetPasswordMode(bool on);
    bool IsPasswordMode() const { return m_password; }
    void SetPasswordChar(TCHAR ch);
    TCHAR GetPasswordChar() const { return m_passwordChar; }
    void SetMaxChar(int count);
    int GetMaxChar() const { return m_maxChar; }
    void SetReadOnly(bool on);
    bool IsReadOnly() const { return m_readOnly; }
    void SetTipValue(LPCTSTR text);
    // The placeholder's colour: opaque, so that it reads on the edit's fill.
    void SetTipValueColor(DWORD color);
    DWORD GetTipValueColor() const { return m_tipValueColor; }

    void SetEnabled(bool enabled = true) override;
    void SetFocus() override;
    void SetAttribute(LPCTSTR name, LPCTSTR value) override;
    void PaintBkColor(HDC hDC) override;
    void PaintText(HDC hDC) override;
    void PaintBorder(HDC hDC) override;

    // The native widget, for tests and for focus handling; null while the
    // control is in no window.
    QLineEdit* NativeEdit() const;
    QWidget* FocusWidget() const override;

protected:
    bool IsTabStopByDefault() const override { return true; }
    void OnAttached() override;
    void SyncNative() override;

private:
    void ApplyPasswordChar();
    // A text wider than the field shows whole as the edit's tool tip
    // (never a password's).
    void ShowWholeTextWhenCut();

    QPointer<QLineEdit> m_edit;
    QPointer<QObject> m_focusWatcher;
    std::unique_ptr<QStyle> m_passwordStyle;
    CDuiString m_tipValue;
    DWORD m_tipValueColor = 0xFF616E7C;
    int m_maxChar = 255;
    TCHAR m_passwordChar = '*';
    bool m_password = false;
    bool m_readOnly = false;
};
