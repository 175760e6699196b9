#include "toolkit/control.h"

#include <QPainter>
#include <QPainterPath>

#include "toolkit/accessible.h"
#include "toolkit/internal/attributes.h"
#include "toolkit/internal/fonts.h"
#include "toolkit/paint_manager.h"
#include "toolkit/render_engine.h"

using namespace lt::toolkit;

namespace {

// With rc from 0 to 10 and a size of 2 the result runs from 1 to 9, so the stroke covers 0 to 2
// and 8 to 10. The half stays fractional because a size of 1 needs an offset of 0.5 to fill
// exactly the outermost pixel.
QRectF BorderRect(const RECT& rc, int size) {
    // A pen of width `size` centred on this rectangle stays inside rc.
    const qreal half = size / 2.0;
    return QRectF(rc.left + half, rc.top + half, rc.right - rc.left - size,
                  rc.bottom - rc.top - size);
}

}  // namespace

CControlUI::CControlUI() = default;

CControlUI::~CControlUI() {
    lt::toolkit::ForgetAccessibleControl(this);
    if (m_manager)
        m_manager->ReapControl(this);
}

LPCTSTR CControlUI::GetClass() const {
    return "ControlUI";
}

void CControlUI::SetName(LPCTSTR name) {
    m_name = name;
}

CDuiString CControlUI::GetText() const {
    return m_text;
}

void CControlUI::SetText(LPCTSTR text) {
    if (m_text == (text ? text : ""))
        return;
    m_text = text;
    Invalidate();
    lt::toolkit::NotifyAccessibleText(this);
}

void CControlUI::SetAccessibleName(LPCTSTR name) {
    m_accessibleName = name ? name : "";
    lt::toolkit::NotifyAccessibleText(this);
}

void CControlUI::SetToolTip(LPCTSTR text) {
    m_toolTip = text;
}

void CControlUI::SetUserData(LPCTSTR text) {
    m_userData = text;
}

// Both pointers are stored before OnAttached, so an override can use them. With a null manager, or
// one that has no window yet, the hook is not called.
void CControlUI::SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init) {
    m_manager = manager;
    m_parent = parent;
    if (init && manager && manager->GetPaintWindow())
        OnAttached();
}

void CControlUI::SetVisible(bool visible) {
    if (m_visible == visible)
        return;
    // Compares the effective state, not just the flag. In a hidden tab m_internVisible is false,
    // so IsVisible() is false before and after a change of m_visible, and neither the widget nor
    // the layout needs work.
    const bool wasShown = IsVisible();
    m_visible = visible;
    if (wasShown != IsVisible()) {
        SyncNative();
        // Invalidate would not do here, since it ignores a control that has just become hidden;
        // the parent's new layout serves both directions.
        NeedParentUpdate();
    }
}

// Requests no layout or repaint, unlike SetVisible; a caller that needs one has to ask for it.
void CControlUI::SetInternVisible(bool visible) {
    if (m_internVisible == visible)
        return;
    m_internVisible = visible;
    SyncNative();
}

void CControlUI::SetEnabled(bool enabled) {
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    SyncNative();
    Invalidate();
}

void CControlUI::SetBkColor(DWORD color) {
    m_bkColor = color;
    Invalidate();
}

void CControlUI::SetBkColor2(DWORD color) {
    m_bkColor2 = color;
    Invalidate();
}

// PaintFrame draws nothing at size 0, so setting a colour from code also gives the border a width
// of 1. A size that is already set stays.
void CControlUI::SetBorderColor(DWORD color) {
    m_borderColor = color;
    if (m_borderSize == 0)
        m_borderSize = 1;
    Invalidate();
}

void CControlUI::SetFocusBorderColor(DWORD color) {
    m_focusBorderColor = color;
    Invalidate();
}

void CControlUI::SetBorderSize(int size) {
    m_borderSize = size < 0 ? 0 : size;
    Invalidate();
}

void CControlUI::SetBorderRound(SIZE round) {
    m_borderRound = round;
    Invalidate();
}

void CControlUI::SetBkImage(LPCTSTR image) {
    m_bkImage = image;
    Invalidate();
}

// A layout pass delivers its result here, so this asks for no layout itself; doing so would make
// each pass request another.
void CControlUI::SetPos(RECT rc) {
    m_pos = rc;
    SyncNative();
}

// Negative input becomes 0, the value that tells the layout to share the space. The other size
// setters clamp in the same way.
void CControlUI::SetFixedWidth(int cx) {
    m_fixedWidth = cx < 0 ? 0 : cx;
    NeedParentUpdate();
}

void CControlUI::SetFixedHeight(int cy) {
    m_fixedHeight = cy < 0 ? 0 : cy;
    NeedParentUpdate();
}

void CControlUI::SetMinWidth(int cx) {
    m_minWidth = cx < 0 ? 0 : cx;
    NeedParentUpdate();
}

void CControlUI::SetMaxWidth(int cx) {
    m_maxWidth = cx < 0 ? 0 : cx;
    NeedParentUpdate();
}

void CControlUI::SetMinHeight(int cy) {
    m_minHeight = cy < 0 ? 0 : cy;
    NeedParentUpdate();
}

void CControlUI::SetMaxHeight(int cy) {
    m_maxHeight = cy < 0 ? 0 : cy;
    NeedParentUpdate();
}

void CControlUI::SetPadding(RECT rc) {
    m_padding = rc;
    NeedParentUpdate();
}

void CControlUI::SetFloat(bool floating) {
    m_float = floating;
    NeedParentUpdate();
}

void CControlUI::SetFloatPos(RECT rc) {
    m_floatPos = rc;
    NeedParentUpdate();
}

// Reports the fixed sizes as they are: neither the available space nor the minimum and maximum
// fields are applied.
SIZE CControlUI::EstimateSize(SIZE) {
    return SIZE{m_fixedWidth, m_fixedHeight};
}

void CControlUI::SetFont(int fontIndex) {
    m_font = fontIndex;
    Invalidate();
}

void CControlUI::SetAttribute(LPCTSTR name, LPCTSTR value) {
    if (!name || !value)
        return;
    DWORD color = 0;
    if (Equals(name, "name")) {
        SetName(value);
    } else if (Equals(name, "text")) {
        SetText(value);
    } else if (Equals(name, "accessiblename")) {
        SetAccessibleName(value);
    } else if (Equals(name, "tooltip")) {
        SetToolTip(value);
    } else if (Equals(name, "userdata")) {
        SetUserData(value);
    } else if (Equals(name, "visible")) {
        SetVisible(ParseBool(value));
    } else if (Equals(name, "enabled")) {
        SetEnabled(ParseBool(value));
    } else if (Equals(name, "mouse")) {
        SetMouseEnabled(ParseBool(value));
    } else if (Equals(name, "bkcolor") || Equals(name, "bkcolor1")) {
        if (ParseColor(value, color))
            SetBkColor(color);
    } else if (Equals(name, "bkcolor2")) {
        if (ParseColor(value, color))
            SetBkColor2(color);
    } else if (Equals(name, "bordercolor")) {
        if (ParseColor(value, color)) {
            m_borderColor = color;
            Invalidate();
        }
    } else if (Equals(name, "focusbordercolor")) {
        if (ParseColor(value, color))
            SetFocusBorderColor(color);
    } else if (Equals(name, "bordersize")) {
        SetBorderSize(ParseLength(value));
    } else if (Equals(name, "borderround")) {
        SetBorderRound(ParseSize(value));
    } else if (Equals(name, "bkimage")) {
        SetBkImage(value);
    } else if (Equals(name, "width")) {
        SetFixedWidth(ParseLength(value));
    } else if (Equals(name, "height")) {
        SetFixedHeight(ParseLength(value));
    } else if (Equals(name, "minwidth")) {
        SetMinWidth(ParseLength(value));
    } else if (Equals(name, "maxwidth")) {
        SetMaxWidth(ParseLength(value));
    } else if (Equals(name, "minheight")) {
        SetMinHeight(ParseLength(value));
    } else if (Equals(name, "maxheight")) {
        SetMaxHeight(ParseLength(value));
    } else if (Equals(name, "padding")) {
        SetPadding(ParseRect(value));
    } else if (Equals(name, "float")) {
        SetFloat(ParseBool(value));
    } else if (Equals(name, "pos")) {
        RECT rc = ParseRect(value);
        SetFloatPos(rc);
        SetFixedWidth(rc.right - rc.left);
        SetFixedHeight(rc.bottom - rc.top);
    } else if (Equals(name, "tabstop")) {
        m_tabStop = ParseBool(value) ? 1 : 0;
    } else if (Equals(name, "font")) {
        // Layout font ids are mapped to table entries by the builder.
        SetFont(ParseInt(value));
    }
}

void CControlUI::Invalidate() {
    if (m_manager && IsVisible())
        m_manager->Invalidate(m_pos);
}

void CControlUI::NeedUpdate() {
    // Children stay inside their container, so a new layout of this
    // control's content changes nothing outside it.
    // A control not laid out yet (a new row) has no area: take the nearest
    // ancestor that has one.
    if (!m_manager)
        return;
    // For a new row with an empty rectangle inside a list at 0,0,200,100, the list's rectangle is
    // passed on. If no ancestor has an area either, the request goes out without a rectangle.
    const CControlUI* area = this;
    while (area && IsRectEmpty(area->m_pos))
        area = area->m_parent;
    if (area)
        m_manager->NeedUpdate(area->m_pos);
    else
        m_manager->NeedUpdate();
}

// Starts at the parent because a changed size or visibility can move the siblings too.
void CControlUI::NeedParentUpdate() {
    if (!m_manager)
        return;
    if (m_parent)
        m_parent->NeedUpdate();
    else
        m_manager->NeedUpdate();
}

// Rectangles that only share an edge do not overlap, so such a control is skipped. The border
// comes last to stay on top of images and text.
void CControlUI::DoPaint(HDC hDC, const RECT& rcPaint) {
    if (rcPaint.right <= m_pos.left || rcPaint.left >= m_pos.right || rcPaint.bottom <= m_pos.top ||
        rcPaint.top >= m_pos.bottom)
        return;
    PaintBkColor(hDC);
    PaintBkImage(hDC);
    PaintStatusImage(hDC);
    PaintText(hDC);
    PaintBorder(hDC);
}

void CControlUI::PaintBkColor(HDC hDC) {
    PaintBackground(hDC, m_bkColor);
}

void CControlUI::PaintBackground(HDC hDC, DWORD color) {
    // Without a valid first colour nothing is painted, even if a second gradient colour is set.
    QColor top = FillColor(color);
    if (!top.isValid())
        return;
    if (m_borderRound.cx > 0 || m_borderRound.cy > 0) {
        // Keeps the pen, brush and antialiasing set here from leaking into whatever is painted
        // next.
        hDC->save();
        hDC->setRenderHint(QPainter::Antialiasing, true);
        hDC->setPen(Qt::NoPen);
        QColor bottom = FillColor(m_bkColor2);
        if (bottom.isValid()) {
            QLinearGradient gradient(0, m_pos.top, 0, m_pos.bottom);
            gradient.setColorAt(0, top);
            gradient.setColorAt(1, bottom);
            hDC->setBrush(gradient);
        } else {
            hDC->setBrush(top);
        }
        hDC->drawRoundedRect(QRectF(m_pos.left, m_pos.top, GetWidth(), GetHeight()),
                             m_borderRound.cx, m_borderRound.cy);
        hDC->restore();
        return;
    }
    if (m_bkColor2)
        CRenderEngine::DrawGradient(hDC, m_pos, color, m_bkColor2);
    else
        CRenderEngine::DrawColor(hDC, m_pos, color);
}

void CControlUI::PaintBkImage(HDC hDC) {
    PaintImage(hDC, m_bkImage);
}

void CControlUI::PaintStatusImage(HDC) {}

void CControlUI::PaintText(HDC) {}

void CControlUI::PaintBorder(HDC hDC) {
    // A focus colour of 0 counts as unset and leaves the normal border. The size is shared, so a
    // focus border also needs m_borderSize above 0.
    PaintFrame(hDC, m_focused && m_focusBorderColor ? m_focusBorderColor : m_borderColor,
               m_borderSize);
}

void CControlUI::PaintFrame(HDC hDC, DWORD color, int size) {
    if (size <= 0 || color == 0)
        return;
    hDC->save();
    QPen pen(InkColor(color));
    pen.setWidth(size);
    // Qt's default bevel join would cut off the corners of a thick square border.
    pen.setJoinStyle(Qt::MiterJoin);
    hDC->setPen(pen);
    hDC->setBrush(Qt::NoBrush);
    if (m_borderRound.cx > 0 || m_borderRound.cy > 0) {
        hDC->setRenderHint(QPainter::Antialiasing, true);
        hDC->drawRoundedRect(BorderRect(m_pos, size), m_borderRound.cx, m_borderRound.cy);
    } else {
        hDC->drawRect(BorderRect(m_pos, size));
    }
    hDC->restore();
}

void CControlUI::PaintImage(HDC hDC, const CDuiString& image) {
    if (!image.empty())
        CRenderEngine::DrawImageString(hDC, m_manager, m_pos, m_pos, image.c_str());
}

// The control's own table entry comes first, then the manager's default, then the toolkit's.
const QFont& CControlUI::PaintFont() const {
    if (m_font >= 0)
        return FontAt(m_font);
    if (m_manager)
        return m_manager->GetDefaultFont();
    return DefaultFont();
}

// Focus changes concern this control alone and end here. Other events climb from parent to parent,
// and are dropped at a root that has none.
void CControlUI::DoEvent(TEventUI& event) {
    switch (event.Type) {
        case UIEVENT_SETFOCUS:
            m_focused = true;
            Invalidate();
            return;
        case UIEVENT_KILLFOCUS:
            m_focused = false;
            Invalidate();
            return;
        default:
            break;
    }
    if (m_parent)
        m_parent->DoEvent(event);
}

CControlUI* CControlUI::FindControlAt(POINT pt) {
    if (!IsVisible() || !m_mouseEnabled)
        return nullptr;
    return PtInRect(m_pos, pt) ? this : nullptr;
}

CControlUI* CControlUI::FindControlByName(LPCTSTR name) {
    return (name && m_name == name) ? this : nullptr;
}

void CControlUI::SetFocus() {
    if (m_manager)
        m_manager->SetFocus(this);
}

bool CControlUI::IsTabStop() const {
    return m_tabStop < 0 ? IsTabStopByDefault() : m_tabStop == 1;
}

void CControlUI::CollectTabStops(std::vector<CControlUI*>& stops) {
    if (IsVisible() && IsEnabled() && IsTabStop() && GetWidth() > 0 && GetHeight() > 0)
        stops.push_back(this);
}

// Created on first request. The token expires when the members are destroyed, after the destructor
// body, so it is still valid during the ReapControl call.
std::weak_ptr<void> CControlUI::LifeToken() {
    if (!m_lifeToken)
        m_lifeToken = std::make_shared<int>(0);
    return m_lifeToken;
}
