/*
 * Shows a list of entries through a QComboBox while the toolkit control stays the owner of the
 * data. Changes made through the control update m_items or m_curSel first and are then copied to
 * the native box by RefillNative or SelectItem. A pick by the user comes back through the
 * activated signal, which updates m_curSel and sends the notification. The native box exists only
 * after OnAttached has found a paint window; until then entries and selection are kept without it.
 */
#include "toolkit/combo.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QKeyEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>

#include "toolkit/internal/attributes.h"
#include "toolkit/native_focus.h"
#include "toolkit/list.h"
#include "toolkit/paint_manager.h"
#include "toolkit/render_engine.h"

using namespace lt::toolkit;

namespace {

// A combo box framed like the edits; its control paints the arrow over it.
class CComboWidget : public QComboBox {
public:
    CComboWidget(QWidget* parent, CComboUI* owner) : QComboBox(parent), m_owner(owner) {}

    // A menu box is never moved through by the keys or the wheel while it
    // is closed: those open it, and only a pick in the open list counts.
    void keyPressEvent(QKeyEvent* event) override {
        // Applies only while the list is closed: once the view is visible, the same keys must
        // reach QComboBox to move through the open list.
        if (m_owner->IsMenu() && !view()->isVisible()) {
            switch (event->key()) {
                case Qt::Key_Up:
                case Qt::Key_Down:
                case Qt::Key_PageUp:
                case Qt::Key_PageDown:
                case Qt::Key_Home:
                case Qt::Key_End:
                    showPopup();
                    event->accept();
                    return;
                default:
                    break;
            }
        }
        QComboBox::keyPressEvent(event);
    }
    void wheelEvent(QWheelEvent* event) override {
        if (m_owner->IsMenu()) {
            // An ignored wheel event goes on to the parent widget instead of ending at the box.
            event->ignore();
            return;
        }
        QComboBox::wheelEvent(event);
    }

    void showPopup() override {
        // The owner may fill the entries in just before they show.
        if (CPaintManagerUI* manager = m_owner->GetManager())
            manager->SendNotify(m_owner, DUI_MSGTYPE_DROPDOWN);
        QComboBox::showPopup();
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        // The base class has to finish with its own painter before another is opened. The style
        // sheet gives its arrow no size, so only the one painted afterwards shows.
        QComboBox::paintEvent(event);
        QPainter painter(this);
        m_owner->PaintArrow(&painter, rect());
    }

private:
    CComboUI* m_owner;
};

}  // namespace

CComboUI::CComboUI() = default;

CComboUI::~CComboUI() {
    // The paint window is the parent of the native box and may have deleted it already; the
    // QPointer is then null and nothing happens. Otherwise the activated connection, which
    // captures this object, ends here too.
    delete m_combo.data();
}

LPCTSTR CComboUI::GetClass() const {
    return "ComboUI";
}

QComboBox* CComboUI::NativeCombo() const {
    return m_combo.data();
}

QWidget* CComboUI::FocusWidget() const {
    return m_combo.data();
}

void CComboUI::CollectTabStops(std::vector<CControlUI*>& stops) {
    CControlUI::CollectTabStops(stops);
}

// The index is stored even without a native box, and RefillNative applies it later. Selecting the
// current entry again returns true but sends nothing.
bool CComboUI::SelectItem(int index, bool triggerEvent) {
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

CDuiString CComboUI::GetText() const {
    CControlUI* item = GetItemAt(m_curSel);
    return item ? item->GetText() : CDuiString();
}

bool CComboUI::Add(CControlUI* control) {
    return AddAt(control, GetCount());
}

bool CComboUI::AddAt(CControlUI* control, int index) {
    if (!CContainerUI::AddAt(control, index))
        return false;
    // Keeps the selection on the same entry: with entry 2 selected, an insertion at 1 makes it 3.
    if (m_curSel >= index && m_curSel >= 0)
        ++m_curSel;
    // Attributes can arrive before the entries. With selectedid 2 set on an empty box, the third
    // entry added (index 2) becomes the selected one, unless another is selected by then.
    if (m_curSel < 0 && m_pendingSel == index)
        m_curSel = index;
    // An entry that arrives already marked as selected wins over the earlier selection and over
    // selectedid.
    auto* element = dynamic_cast<CListContainerElementUI*>(control);
    if (element && element->IsSelected())
        m_curSel = index;
    RefillNative();
    return true;
}

bool CComboUI::Remove(CControlUI* control, bool doNotDestroy) {
    // Must be looked up before the base call, which takes the control out of m_items and may
    // delete it.
    const int index = GetItemIndex(control);
    if (!CContainerUI::Remove(control, doNotDestroy))
        return false;
    // Removing the selected entry leaves none selected and sends nothing; removing an earlier one
    // turns index 3 into 2.
    if (m_curSel == index)
        m_curSel = -1;
    else if (m_curSel > index)
        --m_curSel;
    RefillNative();
    return true;
}

void CComboUI::RemoveAll() {
    CContainerUI::RemoveAll();
    m_curSel = -1;
    RefillNative();
}

void CComboUI::SetEnabled(bool enabled) {
    CContainerUI::SetEnabled(enabled);
}

void CComboUI::SetPos(RECT rc) {
    // The entries are shown by the native list, not laid out here.
    CControlUI::SetPos(rc);
}

void CComboUI::SetAttribute(LPCTSTR name, LPCTSTR value) {
    DWORD color = 0;
    if (Equals(name, "textcolor")) {
        if (ParseColor(value, color))
            m_textColor = color;
    } else if (Equals(name, "disabledtextcolor")) {
        if (ParseColor(value, color))
            m_disabledTextColor = color;
    } else if (Equals(name, "textpadding")) {
        m_textPadding = ParseRect(value);
    } else if (Equals(name, "arrowimage")) {
        m_arrowImage = value;
    } else if (Equals(name, "disabledarrowimage")) {
        m_disabledArrowImage = value;
    } else if (Equals(name, "hotbordercolor")) {
        if (ParseColor(value, color))
            m_hotBorderColor = color;
    } else if (Equals(name, "disabledbkcolor")) {
        if (ParseColor(value, color))
            m_disabledBkColor = color;
    } else if (Equals(name, "menu")) {
        m_menu = ParseBool(value);
    } else if (Equals(name, "selectedid")) {
        // Remembered even when the index is still out of range, so that AddAt can apply it once
        // that entry exists.
        m_pendingSel = ParseInt(value);
        if (m_pendingSel < GetCount())
            SelectItem(m_pendingSel);
    } else {
        CContainerUI::SetAttribute(name, value);
    }
}

void CComboUI::PaintArrow(QPainter* painter, const QRect& box) {
    const bool enabled = m_combo == nullptr || m_combo->isEnabled();
    const CDuiString& image =
        !enabled && !m_disabledArrowImage.empty() ? m_disabledArrowImage : m_arrowImage;
    // For a box 100 wide and 30 high at the origin, right() is 99, so the centre is (87, 15) and
    // the image area runs from (82, 12) to (92, 18).
    const QPointF centre(box.right() - 12.0, box.height() / 2.0);
    if (!image.empty()) {
        const RECT area{static_cast<LONG>(centre.x()) - ARROW_WIDTH / 2,
                        static_cast<LONG>(centre.y()) - ARROW_HEIGHT / 2,
                        static_cast<LONG>(centre.x()) + ARROW_WIDTH / 2,
                        static_cast<LONG>(centre.y()) + ARROW_HEIGHT / 2};
        CRenderEngine::DrawImageString(painter, m_manager, area, area,
                                       ("file='" + image + "'").c_str());
        return;
    }
    // Without a skin image: a drawn chevron.
    painter->setRenderHint(QPainter::Antialiasing, true);
    QPen pen(enabled ? QColor(0x52, 0x60, 0x6D) : QColor(0x9A, 0xA5, 0xB1));
    pen.setWidthF(1.6);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter->setPen(pen);
    const QPointF points[] = {centre + QPointF(-4, -2), centre + QPointF(0, 2),
                              centre + QPointF(4, -2)};
    painter->drawPolyline(points, 3);
}

void CComboUI::DoPaint(HDC hDC, const RECT& rcPaint) {
    CControlUI::DoPaint(hDC, rcPaint);
}

CControlUI* CComboUI::FindControlAt(POINT pt) {
    return CControlUI::FindControlAt(pt);
}

void CComboUI::OnAttached() {
    QWidget* host = m_manager ? m_manager->GetPaintWindow() : nullptr;
    if (!host)
        return;
    if (!m_combo) {
        auto* combo = new CComboWidget(host, this);
        m_combo = combo;
        combo->setFont(PaintFont());
        combo->setStyleSheet(StyleSheet());
        WatchNativeFocus(combo, this);
        // Ignores changes made while m_filling is set. Picking the entry that is already selected
        // sends nothing.
        QObject::connect(combo, &QComboBox::activated, combo, [this](int index) {
            if (m_filling)
                return;
            const int old = m_curSel;
            m_curSel = index;
            if (old != index && m_manager)
                m_manager->SendNotify(this, DUI_MSGTYPE_ITEMSELECT, static_cast<WPARAM>(index),
                                      old);
        });
        RefillNative();
    } else if (m_combo->parentWidget() != host) {
        // setParent hides the widget; the SyncNative call below places it and shows it again.
        m_combo->setParent(host);
    }
    SyncNative();
}

QString CComboUI::StyleSheet() const {
    // Framed like the edits beside it, from the same attributes.
    auto css = [](DWORD color, DWORD fallback) {
        // A colour of 0 counts as not set and takes the fallback.
        const QColor c = InkColor(color ? color : fallback);
        return c.name(QColor::HexRgb);
    };
    const QString background =
        FillColor(m_bkColor).isValid() ? css(m_bkColor, 0) : QStringLiteral("white");
    // Each arg call fills the lowest-numbered marker left, wherever it occurs, so the calls must
    // follow the marker numbers and not their order in the text, where %10 comes before %8. The
    // right padding is at least the 24 px of the drop-down area, which keeps the text clear of the
    // arrow.
    return QStringLiteral(
               "QComboBox { border: %1px solid %2; border-radius: %3px; padding: 0 %4px 0 %5px;"
               " background: %6; color: %7; }"
               "QComboBox:hover { border-color: %10; }"
               "QComboBox:focus, QComboBox:on { border-color: %8; }"
               "QComboBox:disabled { background: %11; color: %9; }"
               "QComboBox::drop-down { border: none; width: 24px; }"
               "QComboBox::down-arrow { image: none; width: 0; height: 0; }"
               "QComboBox QAbstractItemView { border: 1px solid %2; background: white;"
               " selection-background-color: #E3EEF0; selection-color: #1F2933; outline: 0; }")
        .arg(std::max(1, m_borderSize))
        .arg(css(m_borderColor, EDIT_BORDER_COLOR))
        .arg(m_borderRound.cx)
        .arg(std::max(24, static_cast<int>(m_textPadding.right)))
        .arg(m_textPadding.left > 0 ? m_textPadding.left : 8)
        .arg(background)
        .arg(css(m_textColor, DEFAULT_TEXT_COLOR))
        .arg(css(m_focusBorderColor, ACCENT_COLOR))
        .arg(css(m_disabledTextColor, DEFAULT_DISABLED_TEXT_COLOR))
        .arg(css(m_hotBorderColor, 0xFF9AA5B1))
        .arg(css(m_disabledBkColor, 0xFFF1F3F6));
}

void CComboUI::RefillNative() {
    if (!m_combo)
        return;
    m_filling = true;
    m_combo->clear();
    for (CControlUI* item : m_items)
        m_combo->addItem(QString::fromUtf8(item->GetText().c_str()));
    if (m_curSel >= GetCount())
        m_curSel = -1;
    // A QComboBox makes the first entry added to an empty box current, so the real selection has
    // to be restored after filling; -1 shows no entry.
    m_combo->setCurrentIndex(m_curSel);
    m_filling = false;
}

void CComboUI::SyncNative() {
    if (!m_combo)
        return;
    m_combo->setGeometry(m_pos.left, m_pos.top, GetWidth(), GetHeight());
    m_combo->setEnabled(IsEnabled());
    // A box without width or height stays hidden even when its control is visible.
    m_combo->setVisible(IsVisible() && GetWidth() > 0 && GetHeight() > 0);
}
