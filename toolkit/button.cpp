#include "toolkit/button.h"

#include <algorithm>

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWidget>

#include "toolkit/accessible.h"
#include "toolkit/internal/attributes.h"
#include "toolkit/paint_manager.h"
#include "toolkit/render_engine.h"

using namespace lt::toolkit;

namespace {

// The style of the button's window, and an option with the palette and the
// states both native looks share; `widget` is the window (or null).
QStyle* NativeLookFor(const CButtonUI& button, QStyleOptionButton& option, QWidget*& widget) {
    // A control may have no manager; then `widget` is null and the application's palette and style
    // are used.
    CPaintManagerUI* manager = button.GetManager();
    widget = manager ? manager->GetPaintWindow() : nullptr;
    option.palette = widget ? widget->palette() : QApplication::palette();
    // Flags are only added, so a caller sets its base state before the call.
    if (button.IsEnabled())
        option.state |= QStyle::State_Enabled;
    if (button.IsHot())
        option.state |= QStyle::State_MouseOver;
    return widget ? widget->style() : QApplication::style();
}

// QRect takes a width and a height, and a RECT's right and bottom lie just outside it: left 10 and
// right 30 give a width of 20.
QRect ToQRect(const RECT& rc) {
    return QRect(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
}

// Both in pixels. PaintNative draws the indicator as a square of this size, and PaintText moves
// the text right by 16 + 6 = 22.
constexpr int INDICATOR_SIZE = 16;
constexpr int INDICATOR_GAP = 6;

}  // namespace

CButtonUI::CButtonUI() {
    m_textStyle = DT_SINGLELINE | DT_VCENTER | DT_CENTER;
}

LPCTSTR CButtonUI::GetClass() const {
    return "ButtonUI";
}

// Mouse and keyboard both end here. The result says whether the control could be activated, not
// whether anyone was told: it is true without a manager as well. The click handler may destroy the
// control, so no member is touched after SendNotify.
bool CButtonUI::Activate() {
    if (!IsEnabled() || !IsVisible())
        return false;
    if (m_manager)
        m_manager->SendNotify(this, DUI_MSGTYPE_CLICK);
    return true;
}

// Like the other setters that call Invalidate, this stores the value and asks for a repaint; which
// image or color shows is decided at each paint from the current flags.
void CButtonUI::SetNormalImage(LPCTSTR image) {
    m_normalImage = image;
    Invalidate();
}

void CButtonUI::SetHotImage(LPCTSTR image) {
    m_hotImage = image;
    Invalidate();
}

void CButtonUI::SetPushedImage(LPCTSTR image) {
    m_pushedImage = image;
    Invalidate();
}

void CButtonUI::SetDisabledImage(LPCTSTR image) {
    m_disabledImage = image;
    Invalidate();
}

void CButtonUI::SetHotBkColor(DWORD color) {
    m_hotBkColor = color;
    Invalidate();
}

void CButtonUI::SetPushedBkColor(DWORD color) {
    m_pushedBkColor = color;
    Invalidate();
}

// Drops hover and press, so the button does not look pressed when it is enabled again, and a
// release that comes after disabling does not click.
void CButtonUI::SetEnabled(bool enabled) {
    if (!enabled) {
        m_hot = false;
        m_pushed = false;
    }
    CLabelUI::SetEnabled(enabled);
}

void CButtonUI::SetAttribute(LPCTSTR name, LPCTSTR value) {
    DWORD color = 0;
    if (Equals(name, "normalimage"))
        SetNormalImage(value);
    else if (Equals(name, "hotimage"))
        SetHotImage(value);
    else if (Equals(name, "pushedimage"))
        SetPushedImage(value);
    else if (Equals(name, "focusedimage"))
        m_focusedImage = value;
    else if (Equals(name, "disabledimage"))
        SetDisabledImage(value);
    else if (Equals(name, "hotbkcolor")) {
        // A value that cannot be parsed leaves the old color in place. This holds for every color
        // attribute here.
        if (ParseColor(value, color))
            SetHotBkColor(color);
    } else if (Equals(name, "pushedbkcolor")) {
        if (ParseColor(value, color))
            SetPushedBkColor(color);
    } else if (Equals(name, "disabledbkcolor")) {
        if (ParseColor(value, color))
            m_disabledBkColor = color;
    } else if (Equals(name, "hottextcolor")) {
        if (ParseColor(value, color))
            m_hotTextColor = color;
    } else if (Equals(name, "pushedtextcolor")) {
        if (ParseColor(value, color))
            m_pushedTextColor = color;
    } else {
        // Names the button does not know go to the label.
        CLabelUI::SetAttribute(name, value);
    }
}

void CButtonUI::DoEvent(TEventUI& event) {
    switch (event.Type) {
        // The second press of a fast double click arrives as UIEVENT_DBLCLICK. Treating it as a
        // press makes two fast clicks count as two.
        case UIEVENT_BUTTONDOWN:
        case UIEVENT_DBLCLICK:
            if (IsEnabled()) {
                m_pushed = true;
                Invalidate();
            }
            return;
        case UIEVENT_MOUSEMOVE:
            return;
        case UIEVENT_BUTTONUP:
            // Set only by a press on this button while it was enabled, so a release that began
            // elsewhere does nothing.
            if (m_pushed) {
                // Cleared before Activate, because the control may be gone once the click handler
                // has run.
                m_pushed = false;
                Invalidate();
                // Moving the pointer off the button before releasing it cancels the click.
                if (PtInRect(m_pos, event.ptMouse))
                    Activate();
            }
            return;
        case UIEVENT_MOUSEENTER:
            if (IsEnabled()) {
                m_hot = true;
                Invalidate();
            }
            break;  // a row around the button shows its hover too
        case UIEVENT_MOUSELEAVE:
            // Cleared without asking IsEnabled, so no hover is left behind on a disabled button.
            m_hot = false;
            Invalidate();
            break;
        case UIEVENT_KEYDOWN:
            if (event.wParam == VK_SPACE || event.wParam == VK_RETURN) {
                Activate();
                // Returns at once instead of going on to the label, since the click handler may
                // have destroyed the control.
                return;
            }
            break;
        default:
            break;
    }
    CLabelUI::DoEvent(event);
}

// One image or background color of its own is enough to leave the native look. A color of 0 counts
// as not set.
bool CButtonUI::UsesNativeLook() const {
    return m_normalImage.empty() && m_hotImage.empty() && m_pushedImage.empty() && m_bkColor == 0 &&
           m_hotBkColor == 0 && m_pushedBkColor == 0 && m_bkImage.empty();
}

void CButtonUI::PaintNative(HDC hDC) {
    QWidget* widget = nullptr;
    QStyleOptionButton option;
    option.rect = ToQRect(m_pos);
    option.state = QStyle::State_Raised;
    QStyle* style = NativeLookFor(*this, option, widget);
    // Raised and sunken exclude each other, so one flag is taken out as the other goes in.
    if (m_pushed)
        option.state = (option.state & ~QStyle::State_Raised) | QStyle::State_Sunken;
    if (m_focused)
        option.state |= QStyle::State_HasFocus;
    // The bevel element has no label in it; the text is painted separately.
    style->drawControl(QStyle::CE_PushButtonBevel, &option, hDC, widget);
}

void CButtonUI::PaintBkColor(HDC hDC) {
    if (UsesNativeLook()) {
        PaintNative(hDC);
        return;
    }
    // Disabled comes before pushed, and pushed before hot. A state whose color is 0 falls through
    // to the next: a button that is pushed and hot, with just a hot color set, shows the hot
    // color.
    DWORD color = m_bkColor;
    if (!IsEnabled() && m_disabledBkColor)
        color = m_disabledBkColor;
    else if (m_pushed && m_pushedBkColor)
        color = m_pushedBkColor;
    else if (m_hot && m_hotBkColor)
        color = m_hotBkColor;
    PaintBackground(hDC, color);
}

void CButtonUI::PaintStatusImage(HDC hDC) {
    // The same order as for the colors, with focus last. A state without an image falls through in
    // the same way, down to the normal image.
    const CDuiString* image = &m_normalImage;
    if (!IsEnabled() && !m_disabledImage.empty())
        image = &m_disabledImage;
    else if (m_pushed && !m_pushedImage.empty())
        image = &m_pushedImage;
    else if (m_hot && !m_hotImage.empty())
        image = &m_hotImage;
    else if (m_focused && !m_focusedImage.empty())
        image = &m_focusedImage;
    PaintImage(hDC, *image);
}

DWORD CButtonUI::CurrentTextColor() const {
    // A disabled button skips its hot and pushed colors and leaves the choice to the label.
    if (IsEnabled()) {
        if (m_pushed && m_pushedTextColor)
            return m_pushedTextColor;
        if (m_hot && m_hotTextColor)
            return m_hotTextColor;
    }
    return CLabelUI::CurrentTextColor();
}

// The manager's group list holds plain pointers. Without this removal, selecting another option of
// the group later would reach a destroyed control.
COptionUI::~COptionUI() {
    if (m_manager && !m_group.empty())
        m_manager->RemoveOptionGroup(m_group.c_str(), this);
}

LPCTSTR COptionUI::GetClass() const {
    return "OptionUI";
}

bool COptionUI::Activate() {
    // The "click" goes out with the old state; its handler may even destroy
    // this control, so look before touching it again.
    std::weak_ptr<void> alive = LifeToken();
    // Disabled or hidden: no click went out, and the selection stays as it is.
    if (!CButtonUI::Activate())
        return false;
    // Still true, because the click was delivered before the control went away.
    if (alive.expired())
        return true;
    // In a group a click can only select, so clicking the selected option again changes nothing.
    // Without a group each click toggles the state.
    if (!m_group.empty())
        Selected(true);
    else
        Selected(!m_selected);
    return true;
}

void COptionUI::Selected(bool selected, bool triggerEvent) {
    if (m_selected == selected)
        return;
    m_selected = selected;
    Invalidate();
    lt::toolkit::NotifyAccessibleCheck(this);
    if (!m_manager)
        return;
    if (!m_group.empty()) {
        if (!selected)
            return;
        for (CControlUI* other : m_manager->GetOptionGroup(m_group.c_str())) {
            auto* option = static_cast<COptionUI*>(other);
            if (option != this && option->m_selected) {
                option->m_selected = false;
                option->Invalidate();
                lt::toolkit::NotifyAccessibleCheck(option);
            }
        }
    }
    if (triggerEvent)
        m_manager->SendNotify(this, DUI_MSGTYPE_SELECTCHANGED);
}

void COptionUI::SetGroup(LPCTSTR group) {
    // Has to happen before m_group is overwritten, because the removal needs the old name.
    if (m_manager && !m_group.empty())
        m_manager->RemoveOptionGroup(m_group.c_str(), this);
    m_group = group;
    // Without a manager just the name is kept, and SetManager joins the group later.
    if (m_manager && !m_group.empty())
        m_manager->AddOptionGroup(m_group.c_str(), this);
}

void COptionUI::SetSelectedImage(LPCTSTR image) {
    m_selectedImage = image;
    Invalidate();
}

void COptionUI::SetSelectedBkColor(DWORD color) {
    m_selectedBkColor = color;
    Invalidate();
}

void COptionUI::SetSelectedTextColor(DWORD color) {
    m_selectedTextColor = color;
    Invalidate();
}

void COptionUI::SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init) {
    // Leaves the old manager's group while m_manager still points to it.
    if (m_manager && m_manager != manager && !m_group.empty())
        m_manager->RemoveOptionGroup(m_group.c_str(), this);
    // Worked out before the base call, which is given the new manager; afterwards the comparison
    // could no longer show a change. Setting the same manager again neither leaves nor joins, so
    // the option is not registered twice.
    const bool join = manager && manager != m_manager && !m_group.empty();
    CButtonUI::SetManager(manager, parent, init);
    if (join)
        manager->AddOptionGroup(m_group.c_str(), this);
}

void COptionUI::SetAttribute(LPCTSTR name, LPCTSTR value) {
    DWORD color = 0;
    if (Equals(name, "group"))
        SetGroup(value);
    else if (Equals(name, "selected"))
        Selected(ParseBool(value), false);
    else if (Equals(name, "selectedimage"))
        SetSelectedImage(value);
    else if (Equals(name, "selectedhotimage"))
        m_selectedHotImage = value;
    else if (Equals(name, "selectedbkcolor")) {
        if (ParseColor(value, color))
            SetSelectedBkColor(color);
    } else if (Equals(name, "selectedtextcolor")) {
        if (ParseColor(value, color))
            SetSelectedTextColor(color);
    } else if (Equals(name, "selectedbordercolor")) {
        if (ParseColor(value, color))
            m_selectedBorderColor = color;
    } else {
        CButtonUI::SetAttribute(name, value);
    }
}

// Painting and text layout both ask this, so the indicator and the shifted text appear together.
bool COptionUI::UsesNativeLook() const {
    return CButtonUI::UsesNativeLook() && m_selectedImage.empty() && m_selectedBkColor == 0;
}

void COptionUI::PaintNative(HDC hDC) {
    QWidget* widget = nullptr;
    QStyleOptionButton option;
    // Centers the indicator vertically: a control 30 high with its top at 100 gives 100 + (30 -
    // 16) / 2 = 107.
    const int top = m_pos.top + (GetHeight() - INDICATOR_SIZE) / 2;
    option.rect = QRect(m_pos.left + m_textPadding.left, top, INDICATOR_SIZE, INDICATOR_SIZE);
    // Assigned before NativeLookFor, which adds the enabled and hover flags to it.
    option.state = m_selected ? QStyle::State_On : QStyle::State_Off;
    QStyle* style = NativeLookFor(*this, option, widget);
    if (m_pushed)
        option.state |= QStyle::State_Sunken;
    // The one place where the painting tells the two classes apart: a check box gets the check
    // indicator, any other option the radio one.
    const bool isCheckBox = dynamic_cast<const CCheckBoxUI*>(this) != nullptr;
    style->drawPrimitive(
        isCheckBox ? QStyle::PE_IndicatorCheckBox : QStyle::PE_IndicatorRadioButton, &option, hDC,
        widget);
}

void COptionUI::PaintBkColor(HDC hDC) {
    if (UsesNativeLook()) {
        PaintNative(hDC);
        return;
    }
    // While selected, this color wins over the disabled, pushed and hot ones.
    if (m_selected && m_selectedBkColor)
        PaintBackground(hDC, m_selectedBkColor);
    else
        CButtonUI::PaintBkColor(hDC);
}

void COptionUI::PaintStatusImage(HDC hDC) {
    // A selected option tries its hover image, then its selected image. With neither set, it shows
    // the button's image for the current state.
    if (m_selected) {
        if (m_hot && !m_selectedHotImage.empty()) {
            PaintImage(hDC, m_selectedHotImage);
            return;
        }
        if (!m_selectedImage.empty()) {
            PaintImage(hDC, m_selectedImage);
            return;
        }
    }
    CButtonUI::PaintStatusImage(hDC);
}

void COptionUI::PaintBorder(HDC hDC) {
    // At least 1 pixel wide, so the selected border shows even with a border size of 0.
    if (m_selected && m_selectedBorderColor)
        PaintFrame(hDC, m_selectedBorderColor, std::max(1, m_borderSize));
    else
        CButtonUI::PaintBorder(hDC);
}

void COptionUI::PaintText(HDC hDC) {
    if (m_text.empty())
        return;
    if (!UsesNativeLook()) {
        CButtonUI::PaintText(hDC);
        return;
    }
    // The text follows the indicator.
    RECT area = m_pos;
    area.left += INDICATOR_SIZE + INDICATOR_GAP;
    // The style is changed for this one draw and put back, because the member also serves the
    // drawing without the native look.
    const UINT saved = m_textStyle;
    // DT_LEFT is 0, so clearing the other two aligns the text left, next to the indicator.
    m_textStyle &= ~(DT_CENTER | DT_RIGHT);
    DrawLabelText(hDC, area, CurrentTextColor());
    m_textStyle = saved;
}

DWORD COptionUI::CurrentTextColor() const {
    // A disabled option does not use its selected color, so it still looks disabled.
    if (m_selected && m_selectedTextColor && IsEnabled())
        return m_selectedTextColor;
    return CButtonUI::CurrentTextColor();
}

// Selection and painting come from the option. With no group set, each click toggles the box.
LPCTSTR CCheckBoxUI::GetClass() const {
    return "CheckBoxUI";
}
