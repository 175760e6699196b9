#pragma once

#include <QPointer>

#include "toolkit/container.h"

class QComboBox;
class QPainter;
class QRect;
class QString;

// A drop-down list. Its items are row elements (ListLabelElement in a
// layout) whose texts a native combo box shows. Sends "itemselect" when the
// user picks another entry, and "dropdown" (at once, not queued) just before
// its list drops down.
class CComboUI : public CContainerUI {
public:
    CComboUI();
    ~CComboUI() override;

    LPCTSTR GetClass() const override;
    bool IsInteractive() const override { return true; }

    // The selected entry, -1 when none.
    int GetCurSel() const { return m_curSel; }
    int SelectedIndex() const { return m_curSel; }
    // Selects an entry (-1 for none); false for an index out of range.
    bool SelectItem(int index, bool triggerEvent = false);
    CDuiString GetText() const override;

    [[nodiscard]] bool AddAt(CControlUI* control, int index) override;
    [[nodiscard]] bool Add(CControlUI* control) override;
    bool Remove(CControlUI* control, bool doNotDestroy = false) override;
    void RemoveAll() override;

    void SetEnabled(bool enabled = true) override;
    void SetPos(RECT rc) override;
    void SetAttribute(LPCTSTR name, LPCTSTR value) override;
    void DoPaint(HDC hDC, const RECT& rcPaint) override;
    CControlUI* FindControlAt(POINT pt) override;

    QComboBox* NativeCombo() const;
    // A box that works as a menu (layout attribute `menu="true"`): the arrow
    // keys and the wheel open it instead of moving to another entry.
    bool IsMenu() const { return m_menu; }
    // The drop-down arrow over the native box (`box` its rectangle): the
    // skin's `arrowimage` (`disabledarrowimage` while disabled), centred
    // 12 px in from the right edge, else a drawn chevron.
    void PaintArrow(QPainter* painter, const QRect& box);
    static constexpr int ARROW_WIDTH = 10;
    static constexpr int ARROW_HEIGHT = 6;
    QWidget* FocusWidget() const override;
    // One stop for the box; its entries are the native list's.
    void CollectTabStops(std::vector<CControlUI*>& stops) override;

protected:
    bool IsTabStopByDefault() const override { return true; }
    void OnAttached() override;
    void SyncNative() override;

private:
    void RefillNative();
    QString StyleSheet() const;

    QPointer<QComboBox> m_combo;
    int m_curSel = -1;
    int m_pendingSel = -1;
    DWORD m_textColor = 0;
    DWORD m_disabledTextColor = 0;
    DWORD m_hotBorderColor = 0;
    DWORD m_disabledBkColor = 0;
    CDuiString m_arrowImage;
    CDuiString m_disabledArrowImage;
    RECT m_textPadding;
    bool m_filling = false;
    bool m_menu = false;
};
