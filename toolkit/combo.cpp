#include "toolkit/combo.h"

#include <QComboBox>

#include "toolkit/internal/attributes.h"
#include "toolkit/list.h"
#include "toolkit/paint_manager.h"

using namespace lt::toolkit;

CComboUI::CComboUI() = default;

CComboUI::~CComboUI()
{
    delete m_combo.data();
}

LPCTSTR CComboUI::GetClass() const
{
    return "ComboUI";
}

QComboBox* CComboUI::NativeCombo() const
{
    return m_combo.data();
}

bool CComboUI::SelectItem(int index, bool triggerEvent)
{
    if (index < -1 || index >= GetCount())
        return false;
    const int old = m_curSel;
    m_curSel = index;
    if (m_combo) {
        m_filling = true;
        m_combo->setCurrentIndex(index);
        m_filling = false;
    }
    if (triggerEvent && old != index && m_manager)
        m_manager->SendNotify(this, DUI_MSGTYPE_ITEMSELECT, static_cast<WPARAM>(index), old);
    return true;
}

CDuiString CComboUI::GetText() const
{
    CControlUI* item = GetItemAt(m_curSel);
    return item ? item->GetText() : CDuiString();
}

bool CComboUI::Add(CControlUI* control)
{
    return AddAt(control, GetCount());
}

bool CComboUI::AddAt(CControlUI* control, int index)
{
    if (!CContainerUI::AddAt(control, index))
        return false;
    if (m_curSel >= index && m_curSel >= 0)
        ++m_curSel;
    if (m_curSel < 0 && m_pendingSel == index)
        m_curSel = index;
    auto* element = dynamic_cast<CListContainerElementUI*>(control);
    if (element && element->IsSelected())
        m_curSel = index;
    RefillNative();
    return true;
}

bool CComboUI::Remove(CControlUI* control, bool doNotDestroy)
{
    const int index = GetItemIndex(control);
    if (!CContainerUI::Remove(control, doNotDestroy))
        return false;
    if (m_curSel == index)
        m_curSel = -1;
    else if (m_curSel > index)
        --m_curSel;
    RefillNative();
    return true;
}

void CComboUI::RemoveAll()
{
    CContainerUI::RemoveAll();
    m_curSel = -1;
    RefillNative();
}

void CComboUI::SetEnabled(bool enabled)
{
    CContainerUI::SetEnabled(enabled);
}

void CComboUI::SetPos(RECT rc)
{
    // The entries are shown by the native list, not laid out here.
    CControlUI::SetPos(rc);
}

void CComboUI::SetAttribute(LPCTSTR name, LPCTSTR value)
{
    if (Equals(name, "selectedid")) {
        m_pendingSel = ParseInt(value);
        if (m_pendingSel < GetCount())
            SelectItem(m_pendingSel);
    } else {
        CContainerUI::SetAttribute(name, value);
    }
}

void CComboUI::DoPaint(HDC hDC, const RECT& rcPaint)
{
    CControlUI::DoPaint(hDC, rcPaint);
}

CControlUI* CComboUI::FindControlAt(POINT pt)
{
    return CControlUI::FindControlAt(pt);
}

void CComboUI::OnAttached()
{
    QWidget* host = m_manager ? m_manager->GetPaintWindow() : nullptr;
    if (!host)
        return;
    if (!m_combo) {
        auto* combo = new QComboBox(host);
        m_combo = combo;
        combo->setFont(PaintFont());
        QObject::connect(combo, &QComboBox::activated, combo, [this](int index) {
            if (m_filling)
                return;
            const int old = m_curSel;
            m_curSel = index;
            if (old != index && m_manager)
                m_manager->SendNotify(this, DUI_MSGTYPE_ITEMSELECT, static_cast<WPARAM>(index), old);
        });
        RefillNative();
    } else if (m_combo->parentWidget() != host) {
        m_combo->setParent(host);
    }
    SyncNative();
}

void CComboUI::RefillNative()
{
    if (!m_combo)
        return;
    m_filling = true;
    m_combo->clear();
    for (CControlUI* item : m_items)
        m_combo->addItem(QString::fromUtf8(item->GetText().c_str()));
    if (m_curSel >= GetCount())
        m_curSel = -1;
    m_combo->setCurrentIndex(m_curSel);
    m_filling = false;
}

void CComboUI::SyncNative()
{
    if (!m_combo)
        return;
    m_combo->setGeometry(m_pos.left, m_pos.top, GetWidth(), GetHeight());
    m_combo->setEnabled(IsEnabled());
    m_combo->setVisible(IsVisible() && GetWidth() > 0 && GetHeight() > 0);
}
