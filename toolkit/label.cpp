/*
 * Draws a control's text, with an optional small image before it, inside the control's rectangle.
 * The setters store a value and ask for a repaint; SetAttribute turns skin attributes into the
 * same stored values. PaintText brings them together: it gives up on an empty or dropped text,
 * draws the mark, then hands the remaining area and the current colour to DrawLabelText.
 * TextMarkRect and IsTextCut measure with PaintFont, the font DrawLabelText uses, so measuring and
 * drawing agree.
 */
#include "toolkit/label.h"

#include <algorithm>
#include <cstring>

#include <QFontMetrics>
#include <QPainter>

#include "toolkit/internal/attributes.h"
#include "toolkit/internal/text_painter.h"
#include "toolkit/list.h"
#include "toolkit/render_engine.h"

using namespace lt::toolkit;

LPCTSTR CLabelUI::GetClass() const {
    return "LabelUI";
}

void CLabelUI::SetTextStyle(UINT style) {
    m_textStyle = style;
    Invalidate();
}

void CLabelUI::SetTextColor(DWORD color) {
    m_textColor = color;
    Invalidate();
}

void CLabelUI::SetDisabledTextColor(DWORD color) {
    m_disabledTextColor = color;
    Invalidate();
}

void CLabelUI::SetTextPadding(RECT rc) {
    m_textPadding = rc;
    Invalidate();
}

void CLabelUI::SetEndEllipsis(bool on) {
    if (on)
        m_textStyle |= DT_END_ELLIPSIS;
    else
        m_textStyle &= ~DT_END_ELLIPSIS;
    Invalidate();
}

void CLabelUI::SetDropWhenCut(bool on) {
    m_dropWhenCut = on;
    Invalidate();
}

void CLabelUI::SetAttribute(LPCTSTR name, LPCTSTR value) {
    DWORD color = 0;
    if (Equals(name, "align")) {
        m_textStyle = ApplyAlignWords(m_textStyle, value);
        Invalidate();
    } else if (Equals(name, "valign")) {
        // Both bits are cleared first: a text with neither sits at the top, so "top" must not
        // leave an earlier DT_VCENTER behind.
        m_textStyle = ApplyAlignWords(m_textStyle & ~(DT_VCENTER | DT_BOTTOM), value);
        Invalidate();
    } else if (Equals(name, "endellipsis")) {
        SetEndEllipsis(ParseBool(value));
    } else if (Equals(name, "dropwhencut")) {
        SetDropWhenCut(ParseBool(value));
    } else if (Equals(name, "multiline")) {
        // The two flags trade places. DT_WORDBREAK also makes IsTextCut answer false, so a
        // multi-line text is not dropped.
        if (ParseBool(value))
            m_textStyle = (m_textStyle & ~DT_SINGLELINE) | DT_WORDBREAK;
        else
            m_textStyle = (m_textStyle & ~DT_WORDBREAK) | DT_SINGLELINE;
        Invalidate();
    } else if (Equals(name, "textcolor")) {
        if (ParseColor(value, color))
            SetTextColor(color);
    } else if (Equals(name, "disabledtextcolor")) {
        if (ParseColor(value, color))
            SetDisabledTextColor(color);
    } else if (Equals(name, "textpadding")) {
        SetTextPadding(ParseRect(value));
    } else {
        CControlUI::SetAttribute(name, value);
    }
}

namespace {

// The text colour of the list row the control sits in (a menu command, a
// cell), 0 when it has none.
DWORD RowTextColor(const CControlUI* control) {
    // The nearest row decides, even when its colour is 0; rows further out are not asked.
    for (const CControlUI* c = control->GetParent(); c; c = c->GetParent()) {
        if (auto* row = dynamic_cast<const CListContainerElementUI*>(c))
            return row->GetTextColor();
    }
    return 0;
}

}  // namespace

// Disabled comes first and ignores the label's own and the row's colour. Otherwise the order is
// own colour, row colour, default, with 0 read as "not set" at each step.
DWORD CLabelUI::CurrentTextColor() const {
    if (!IsEnabled())
        return m_disabledTextColor ? m_disabledTextColor : DEFAULT_DISABLED_TEXT_COLOR;
    if (m_textColor)
        return m_textColor;
    const DWORD rowColor = RowTextColor(this);
    return rowColor ? rowColor : DEFAULT_TEXT_COLOR;
}

void CLabelUI::DrawLabelText(HDC hDC, const RECT& rc, DWORD color) const {
    RECT area{rc.left + m_textPadding.left, rc.top + m_textPadding.top,
              rc.right - m_textPadding.right, rc.bottom - m_textPadding.bottom};
    DrawFormattedText(hDC, area, m_text, PaintFont(), InkColor(color), m_textStyle);
}

void CLabelUI::PaintText(HDC hDC) {
    if (m_text.empty() || IsTextDropped())
        return;
    RECT area = m_pos;
    if (!m_textMark.empty()) {
        const RECT mark = TextMarkRect();
        CRenderEngine::DrawImageString(hDC, m_manager, mark, mark,
                                       ("file='" + m_textMark + "'").c_str());
        // DrawLabelText adds the left padding again, so it is taken off here. With the control at
        // 0 and a padding of 4, the mark covers 4 to 14, area.left becomes 14 + 6 - 4 = 16, and
        // the text starts at 20.
        if (!(m_textStyle & (DT_CENTER | DT_RIGHT)))
            area.left = mark.right + TEXT_MARK_GAP - m_textPadding.left;
    }
    DrawLabelText(hDC, area, CurrentTextColor());
}

void CLabelUI::SetTextMark(LPCTSTR image) {
    m_textMark = image != nullptr ? image : "";
    Invalidate();
}

RECT CLabelUI::TextMarkRect() const {
    if (m_textMark.empty() || IsRectEmpty(m_pos))
        return RECT{};
    const int left = m_pos.left + m_textPadding.left;
    const int right = m_pos.right - m_textPadding.right;
    // Capped at the room between the paddings, so that a text too long for it is placed as if it
    // just filled it.
    const int width =
        std::min(right - left,
                 QFontMetrics(PaintFont()).horizontalAdvance(QString::fromUtf8(m_text.c_str())));
    int textLeft = left + TEXT_MARK_SIZE + TEXT_MARK_GAP;
    if (m_textStyle & DT_CENTER)
        textLeft = left + (right - left - width) / 2;
    else if (m_textStyle & DT_RIGHT)
        textLeft = right - width;
    // A centred text keeps its place and the mark goes before it: 40 pixels of text in 0 to 100
    // start at 30, so the mark covers 14 to 24. The maximum keeps the mark from starting left of
    // the control.
    const int markLeft = std::max(m_pos.left, textLeft - TEXT_MARK_GAP - TEXT_MARK_SIZE);
    // Level with the middle of the text's line, wherever the style puts it.
    const int top = m_pos.top + m_textPadding.top;
    const int bottom = m_pos.bottom - m_textPadding.bottom;
    const int line = QFontMetrics(PaintFont()).height();
    int middle = top + line / 2;
    if (m_textStyle & DT_VCENTER)
        middle = (top + bottom) / 2;
    else if (m_textStyle & DT_BOTTOM)
        middle = bottom - line / 2;
    const int markTop = middle - TEXT_MARK_SIZE / 2;
    return RECT{markLeft, markTop, markLeft + TEXT_MARK_SIZE, markTop + TEXT_MARK_SIZE};
}

bool CLabelUI::IsTextCut() const {
    if (m_text.empty() || !(m_textStyle & DT_END_ELLIPSIS) || (m_textStyle & DT_WORDBREAK))
        return false;
    // An exact fit is not cut: a width of 100 with paddings of 5 and 5 leaves 90, so 90 pixels of
    // text fit and 91 do not.
    const int room = GetWidth() - m_textPadding.left - m_textPadding.right;
    return QFontMetrics(PaintFont()).horizontalAdvance(QString::fromUtf8(m_text.c_str())) > room;
}

LPCTSTR CTextUI::GetClass() const {
    return "TextUI";
}
