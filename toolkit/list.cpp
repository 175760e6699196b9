/*
 * Shows rows under a header of columns, in a body that scrolls. CListUI holds two children, the
 * header and the body, and passes its item calls on to the body, where the rows live; it keeps the
 * current row itself. Layout runs from the list to the header and then to the body, because rows
 * copy the column positions the header has just set. Scrolling lays the rows out again at a
 * shifted height and brings the native scroll bar in line. Rows and body hand wheel, key and menu
 * events back to the list, which moves the current row, scrolls or notifies through the paint
 * manager.
 */
#include "toolkit/list.h"

#include <algorithm>

#include <QPainter>
#include <QString>
#include <QScrollBar>
#include <QStyle>
#include <QWidget>

#include "toolkit/internal/attributes.h"
#include "toolkit/internal/fonts.h"
#include "toolkit/internal/text_painter.h"
#include "toolkit/line_layout.h"
#include "toolkit/paint_manager.h"
#include "toolkit/render_engine.h"

using namespace lt::toolkit;

namespace {

// These colours apply where the list, or the header, has its own colour at 0.
constexpr DWORD DEFAULT_HEADER_BK = 0xFFF3F5F8;
constexpr DWORD DEFAULT_HOT_BK = 0xFFEEF3FB;
constexpr DWORD DEFAULT_SELECTED_BK = 0xFFD8E5FD;
constexpr int DEFAULT_HEADER_HEIGHT = 32;
constexpr int WHEEL_ROWS = 3;

// Touching edges do not count: a rectangle ending at 20 does not meet one that starts at 20.
bool Intersects(const RECT& a, const RECT& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

}  // namespace

// ---- header ---------------------------------------------------------------

CListHeaderItemUI::CListHeaderItemUI() = default;

LPCTSTR CListHeaderItemUI::GetClass() const {
    return "ListHeaderItemUI";
}

void CListHeaderItemUI::SetAttribute(LPCTSTR name, LPCTSTR value) {
    DWORD color = 0;
    if (Equals(name, "align")) {
        m_textStyle = ApplyAlignWords(m_textStyle, value);
    } else if (Equals(name, "textcolor")) {
        if (ParseColor(value, color))
            m_textColor = color;
    } else if (Equals(name, "sepcolor")) {
        if (ParseColor(value, color))
            m_sepColor = color;
    } else if (Equals(name, "endellipsis")) {
        if (ParseBool(value))
            m_textStyle |= DT_END_ELLIPSIS;
        else
            m_textStyle &= ~DT_END_ELLIPSIS;
    } else if (Equals(name, "textmarks")) {
        // A new value replaces the earlier pairs. Entries are split at their first colon, so the
        // image part may hold colons but the text part may not. "ok:ok.png;bad" gives one pair:
        // "bad" has no colon, and an entry that starts with one is skipped as well.
        m_textMarks.clear();
        for (const QString& entry : QString::fromUtf8(value).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const qsizetype colon = entry.indexOf(QLatin1Char(':'));
            if (colon > 0)
                m_textMarks.emplace_back(entry.left(colon).trimmed().toStdString(),
                                         entry.mid(colon + 1).trimmed().toStdString());
        }
    } else {
        CContainerUI::SetAttribute(name, value);
    }
}

// The text must match exactly, including case; when a text is listed twice, the first pair wins.
// An empty result means no mark.
CDuiString CListHeaderItemUI::TextMarkFor(const CDuiString& text) const {
    for (const auto& [shown, image] : m_textMarks) {
        if (shown == text)
            return image;
    }
    return CDuiString();
}

// The sign is what counts: above 0 paints an upward arrow, below 0 a downward one, and 0 none.
void CListHeaderItemUI::SetSortMark(int mark) {
    if (m_sortMark == mark)
        return;
    m_sortMark = mark;
    Invalidate();
}

// Columns without a fixed width share what is left over, so they have no separator to drag. The
// grip lies inside the column's right end, both limits included.
bool CListHeaderItemUI::OnSeparator(POINT pt) const {
    return m_fixedWidth > 0 && pt.x >= m_pos.right - SEPARATOR_GRIP && pt.x <= m_pos.right;
}

// A press either starts a sizing drag or counts as a header click, depending on OnSeparator. While
// m_sizing is set, moves change the width, and the release ends the drag with one notification.
// What breaks out of the switch goes on to the container.
void CListHeaderItemUI::DoEvent(TEventUI& event) {
    switch (event.Type) {
        case UIEVENT_BUTTONDOWN:
            if (!IsEnabled() || !m_manager)
                break;
            if (OnSeparator(event.ptMouse)) {
                m_sizing = true;
                m_sizingFromX = event.ptMouse.x;
                m_sizingFromWidth = m_fixedWidth;
                return;
            }
            m_manager->SendNotify(this, DUI_MSGTYPE_HEADERCLICK, event.wParam);
            return;
        case UIEVENT_MOUSEMOVE:
            if (m_sizing) {
                // The width is worked out from where the drag began, not from the previous move,
                // so clamping loses nothing. Pressed at x = 200 with a width of 120, the mouse at
                // 230 gives 150, and back at 200 it gives 120 again, limits permitting.
                SetFixedWidth(std::clamp(m_sizingFromWidth + event.ptMouse.x - m_sizingFromX,
                                         MIN_WIDTH, MAX_WIDTH));
                return;
            }
            // The native window put the cursor back for the client area
            // just before this move.
            if (m_manager && m_manager->GetPaintWindow() && OnSeparator(event.ptMouse))
                m_manager->GetPaintWindow()->setCursor(Qt::SplitHCursor);
            return;
        case UIEVENT_BUTTONUP:
            if (m_sizing) {
                // Cleared before the notification, so a handler already finds the drag finished.
                m_sizing = false;
                if (m_manager)
                    m_manager->SendNotify(this, DUI_MSGTYPE_HEADERSIZED);
                return;
            }
            break;
        default:
            break;
    }
    CContainerUI::DoEvent(event);
}

void CListHeaderItemUI::PaintText(HDC hDC) {
    const QColor ink = InkColor(m_textColor ? m_textColor : 0xFF3E4C59);
    // The arrow takes the right end; the text keeps clear of it.
    constexpr int ARROW_SPACE = 14;
    // With a right edge of 200 and a sort mark, the text ends at 200 - 6 - 14 = 180, and the arrow
    // is centred at 187, covering 183 to 191. Without a mark the text may run to 194.
    const int right = m_pos.right - 6 - (m_sortMark != 0 ? ARROW_SPACE : 0);
    if (!m_text.empty()) {
        RECT area{m_pos.left + 6, m_pos.top, right, m_pos.bottom};
        QFont font = PaintFont();
        font.setWeight(QFont::DemiBold);
        DrawFormattedText(hDC, area, m_text, font, ink, m_textStyle);
    }
    if (m_sortMark != 0) {
        const int x = right + ARROW_SPACE / 2;
        const int y = (m_pos.top + m_pos.bottom) / 2;
        // Up for a rising sort, down for a falling one.
        const int tip = m_sortMark > 0 ? -3 : 3;
        // Y grows downwards, so a negative offset is higher up. Around y = 16 the rising arrow has
        // its tip at 13 and its base at 18; the falling one has them at 19 and 14.
        const int base = m_sortMark > 0 ? 2 : -2;
        const QPolygon arrow({QPoint(x - 4, y + base), QPoint(x + 4, y + base), QPoint(x, y + tip)});
        // The painter is shared with whatever is drawn next, so the pen, brush and smoothing set
        // here must not stay behind.
        hDC->save();
        hDC->setRenderHint(QPainter::Antialiasing);
        hDC->setPen(Qt::NoPen);
        hDC->setBrush(ink);
        hDC->drawPolygon(arrow);
        hDC->restore();
    }
}

void CListHeaderItemUI::PaintBorder(HDC hDC) {
    CContainerUI::PaintBorder(hDC);
    QColor sep = InkColor(m_sepColor ? m_sepColor : HEADER_SEPARATOR_COLOR);
    // The line stops 7 pixels short of both ends: in a 32 pixel header it is 18 pixels long. The
    // maximum keeps the length from going negative in a header lower than 14.
    hDC->fillRect(QRect(m_pos.right - 1, m_pos.top + 7, 1, std::max(0, GetHeight() - 14)), sep);
}

CListHeaderUI::CListHeaderUI() {
    m_fixedHeight = DEFAULT_HEADER_HEIGHT;
}

LPCTSTR CListHeaderUI::GetClass() const {
    return "ListHeaderUI";
}

SIZE CListHeaderUI::EstimateSize(SIZE) {
    return SIZE{0, m_fixedHeight};
}

// CListUI::SetPos must set the reserved width before calling this. With 12 pixels reserved, an
// inner area of 0 to 300 leaves 0 to 288 for the columns, so they end where the rows do.
void CListHeaderUI::SetPos(RECT rc) {
    CControlUI::SetPos(rc);
    RECT inner = InnerRect(rc);
    inner.right = std::max(inner.left, inner.right - m_reservedRight);
    LayOutLine(m_items, inner, m_childPadding, false);
    PlaceFloatChildren();
}

void CListHeaderUI::PaintBkColor(HDC hDC) {
    if (m_bkColor)
        CHorizontalLayoutUI::PaintBkColor(hDC);
    else
        CRenderEngine::DrawColor(hDC, m_pos, DEFAULT_HEADER_BK);
    // Drawn after the background, whichever branch painted it, so the line stays on top.
    hDC->fillRect(QRect(m_pos.left, m_pos.bottom - 1, GetWidth(), 1),
                  InkColor(HEADER_SEPARATOR_COLOR));
}

// ---- rows -----------------------------------------------------------------

LPCTSTR CListContainerElementUI::GetClass() const {
    return "ListContainerElementUI";
}

// Deselecting a row that is not current succeeds without a change; deselecting the current one
// leaves the list with no current row. A row without a list cannot be selected.
bool CListContainerElementUI::Select(bool select) {
    if (!m_owner)
        return false;
    if (!select)
        return m_owner->GetCurSel() == m_index ? m_owner->SelectItem(-1) : true;
    return m_owner->SelectItem(m_index);
}

// Changes the look of this row alone. The list's current index is kept by CListUI::SelectItem,
// which calls this for the old and the new row.
void CListContainerElementUI::SetSelectedState(bool selected) {
    if (m_selected == selected)
        return;
    m_selected = selected;
    Invalidate();
}

void CListContainerElementUI::SetTextColor(DWORD color) {
    m_textColor = color;
    Invalidate();
}

void CListContainerElementUI::SetAttribute(LPCTSTR name, LPCTSTR value) {
    DWORD color = 0;
    if (Equals(name, "textcolor")) {
        if (ParseColor(value, color))
            SetTextColor(color);
    } else {
        CContainerUI::SetAttribute(name, value);
    }
}

// The row's own fixed height comes first, then the list's item height, then 28 for a row outside a
// list. The offered size is ignored, and the body's measuring relies on that.
SIZE CListContainerElementUI::EstimateSize(SIZE) {
    int height = m_fixedHeight;
    if (height <= 0)
        height = m_owner ? m_owner->GetItemHeight() : 28;
    return SIZE{0, height};
}

// With columns, the child at index i takes its left and right from the header item at index i, so
// the header must have been placed first. Without columns the children share the row as a plain
// line.
void CListContainerElementUI::SetPos(RECT rc) {
    CControlUI::SetPos(rc);
    CListHeaderUI* header = m_owner ? m_owner->GetHeader() : nullptr;
    const int columns = header ? header->GetCount() : 0;
    if (columns == 0) {
        LayOutLine(m_items, InnerRect(rc), m_childPadding, false);
        PlaceFloatChildren();
        return;
    }
    for (size_t i = 0; i < m_items.size(); ++i) {
        CControlUI* cell = m_items[i];
        if (static_cast<int>(i) >= columns) {
            // An empty rectangle at the row's right edge: a cell beyond the last column takes no
            // room.
            cell->SetPos(RECT{rc.right, rc.top, rc.right, rc.top});
            continue;
        }
        CControlUI* item = header->GetItemAt(static_cast<int>(i));
        // A hidden column's cells take no room either.
        if (!item->IsOwnVisible()) {
            cell->SetPos(RECT{rc.right, rc.top, rc.right, rc.top});
            continue;
        }
        const RECT& column = item->GetPos();
        // Cut at the row's right edge: a column from 100 to 180 in a row ending at 170 gives a
        // cell from 100 to 170.
        cell->SetPos(RECT{column.left, rc.top, std::min(column.right, rc.right), rc.bottom});
    }
}

// Records the position without laying out the cells, which keeps scrolling a long list cheap. The
// cells keep their old places until LayoutRows calls SetPos for a row that is in view again.
void CListContainerElementUI::PlaceOutOfView(RECT rc) {
    m_pos = rc;
}

void CListContainerElementUI::DoEvent(TEventUI& event) {
    switch (event.Type) {
        case UIEVENT_BUTTONDOWN:
        // A double click is handled like a press, so its second click also notifies and picks the
        // row.
        case UIEVENT_DBLCLICK:
            if (IsEnabled() && m_manager) {
                std::weak_ptr<void> alive = LifeToken();
                m_manager->SendNotify(this, DUI_MSGTYPE_ITEMCLICK, event.wParam);
                // The handler may have deleted this row or taken it out of the list. Members,
                // m_owner included, may be read only once the token shows the row still exists.
                if (alive.expired() || !m_owner)
                    return;
                m_owner->SetFocus();
                // The index is read after the notification, since the handler may have added or
                // removed rows before this one.
                m_owner->PickItem(m_index);
            }
            return;
        case UIEVENT_RBUTTONDOWN:
            // The row under the mouse becomes current for the context
            // request that follows; a right press chooses nothing.
            if (IsEnabled() && m_owner) {
                m_owner->SetFocus();
                m_owner->SelectItem(m_index, false, false);
            }
            return;
        case UIEVENT_MOUSEENTER:
            m_hot = true;
            Invalidate();
            return;
        case UIEVENT_MOUSELEAVE:
            m_hot = false;
            Invalidate();
            return;
        case UIEVENT_CONTEXTMENU:
        case UIEVENT_SCROLLWHEEL:
        case UIEVENT_KEYDOWN:
            // The scroll position and the current row belong to the list, so it handles these
            // events for the rows.
            if (m_owner) {
                m_owner->DoEvent(event);
                return;
            }
            break;
        default:
            break;
    }
    CContainerUI::DoEvent(event);
}

void CListContainerElementUI::DoPaint(HDC hDC, const RECT& rcPaint) {
    if (!Intersects(rcPaint, m_pos))
        return;
    CContainerUI::DoPaint(hDC, rcPaint);
    const DWORD line = m_owner ? m_owner->GetItemLineColor() : 0;
    // Painted after the row's content, over its last pixel line.
    if (line)
        hDC->fillRect(QRect(m_pos.left, m_pos.bottom - 1, GetWidth(), 1), InkColor(line));
}

// Selected wins over hot, and both win over the row's own colour. A row without a colour takes the
// alternate one at odd indexes (1, 3, 5), if the list has one, else the list's item colour.
void CListContainerElementUI::PaintBkColor(HDC hDC) {
    DWORD color = m_bkColor;
    if (m_owner) {
        if (m_selected)
            color = m_owner->GetItemSelectedBkColor() ? m_owner->GetItemSelectedBkColor()
                                                      : DEFAULT_SELECTED_BK;
        else if (m_hot && IsEnabled())
            color = m_owner->GetItemHotBkColor() ? m_owner->GetItemHotBkColor() : DEFAULT_HOT_BK;
        else if (!color && (m_index % 2) == 1 && m_owner->GetItemAltBkColor())
            color = m_owner->GetItemAltBkColor();
        else if (!color)
            color = m_owner->GetItemBkColor();
    }
    PaintBackground(hDC, color);
}

CListLabelElementUI::CListLabelElementUI() = default;

LPCTSTR CListLabelElementUI::GetClass() const {
    return "ListLabelElementUI";
}

void CListLabelElementUI::SetAttribute(LPCTSTR name, LPCTSTR value) {
    if (Equals(name, "align"))
        m_textStyle = ApplyAlignWords(m_textStyle, value);
    else if (Equals(name, "textpadding"))
        m_textPadding = ParseRect(value);
    else if (Equals(name, "selected"))
        SetSelectedState(ParseBool(value));
    else
        CListContainerElementUI::SetAttribute(name, value);
}

void CListLabelElementUI::PaintText(HDC hDC) {
    if (m_text.empty())
        return;
    RECT area{m_pos.left + m_textPadding.left, m_pos.top + m_textPadding.top,
              m_pos.right - m_textPadding.right, m_pos.bottom - m_textPadding.bottom};
    // The row's own colour goes before the list's, but a disabled row takes the default disabled
    // colour whatever either says.
    DWORD color = m_textColor;
    if (!color)
        color = GetOwner() && GetOwner()->GetItemTextColor() ? GetOwner()->GetItemTextColor()
                                                             : DEFAULT_TEXT_COLOR;
    if (!IsEnabled())
        color = DEFAULT_DISABLED_TEXT_COLOR;
    // For the font the order is the reverse of the colour's: the list's item font, when 0 or
    // above, replaces the row's own.
    const int font =
        GetOwner() && GetOwner()->GetItemFont() >= 0 ? GetOwner()->GetItemFont() : m_font;
    DrawFormattedText(hDC, area, m_text, font >= 0 ? FontAt(font) : PaintFont(), InkColor(color),
                      m_textStyle);
}

// ---- body -----------------------------------------------------------------

CListBodyUI::CListBodyUI(CListUI* owner) : m_owner(owner) {}

// The bar is a child of the paint window and its signal handler calls into this body, so it must
// not outlive it.
CListBodyUI::~CListBodyUI() {
    delete m_scrollBar.data();
}

QScrollBar* CListBodyUI::ScrollBar() const {
    return m_scrollBar;
}

LPCTSTR CListBodyUI::GetClass() const {
    return "ListBodyUI";
}

int CListBodyUI::VisibleHeight() const {
    return std::max(0, GetHeight());
}

void CListBodyUI::SetPos(RECT rc) {
    CControlUI::SetPos(rc);
    LayoutRows();
}

int CListBodyUI::MeasureContent() const {
    // Row heights do not depend on the space offered.
    int total = 0;
    for (CControlUI* row : m_items) {
        if (row->IsOwnVisible())
            total += row->EstimateSize(SIZE{}).cy;
    }
    return total;
}

int CListBodyUI::ScrollBarWidth() const {
    // The bar's own style sheet sets its width; before it exists, the
    // window's style tells.
    if (m_scrollBar)
        return m_scrollBar->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_scrollBar);
    QWidget* host = m_manager ? m_manager->GetPaintWindow() : nullptr;
    return host ? host->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, host) : 14;
}

// Answers for a height that is not applied yet: CListUI::SetPos asks before it places the body.
// Content of 300 in a height of 300 needs no bar; 301 does.
int CListBodyUI::ScrollBarWidthFor(int height) const {
    return MeasureContent() > std::max(0, height) ? ScrollBarWidth() : 0;
}

void CListBodyUI::LayoutRows() {
    m_contentHeight = MeasureContent();
    const int maxScroll = std::max(0, m_contentHeight - VisibleHeight());
    // The content may have shrunk or the body grown since the last layout. At position 300 with
    // 200 visible, content that drops to 250 allows 50 at the most, so the position becomes 50.
    m_scrollPos = std::clamp(m_scrollPos, 0, maxScroll);

    const int barWidth = maxScroll > 0 ? ScrollBarWidth() : 0;
    // Rows start above the body by the scrolled distance. With the top at 40 and a position of 60,
    // rows of 28 lie at -20, 8 and 36; the first two end at or above 40 and are just recorded, the
    // third is laid out.
    int y = m_pos.top - m_scrollPos;
    for (CControlUI* row : m_items) {
        // The cast holds because CListUI::AddAt accepts no other kind of control.
        auto* element = static_cast<CListContainerElementUI*>(row);
        if (!row->IsOwnVisible()) {
            // No room, but a place in line: painting and hit tests find
            // rows by a binary search over their positions.
            element->PlaceOutOfView(RECT{m_pos.left, y, m_pos.right - barWidth, y});
            continue;
        }
        const int height = row->EstimateSize(SIZE{}).cy;
        const RECT rc{m_pos.left, y, m_pos.right - barWidth, y + height};
        if (rc.bottom <= m_pos.top || rc.top >= m_pos.bottom)
            element->PlaceOutOfView(rc);
        else
            element->SetPos(rc);
        y += height;
    }
    SyncNative();
}

void CListBodyUI::SetScrollPos(int pos) {
    const int maxScroll = std::max(0, m_contentHeight - VisibleHeight());
    pos = std::clamp(pos, 0, maxScroll);
    // Stops here when clamping leaves the position as it was, which saves laying out the rows
    // again at the ends of the list.
    if (pos == m_scrollPos)
        return;
    m_scrollPos = pos;
    LayoutRows();
    Invalidate();
}

// Scrolls by the least that brings the row in: with a body from 0 to 100, a row at 110 to 138
// moves the position on by 38. Rows out of view work too, as their positions are recorded.
void CListBodyUI::EnsureVisible(int index) {
    CControlUI* row = GetItemAt(index);
    if (!row)
        return;
    const RECT& rc = row->GetPos();
    if (rc.top < m_pos.top)
        SetScrollPos(m_scrollPos - (m_pos.top - rc.top));
    else if (rc.bottom > m_pos.bottom)
        SetScrollPos(m_scrollPos + (rc.bottom - m_pos.bottom));
}

void CListBodyUI::DoPaint(HDC hDC, const RECT& rcPaint) {
    if (!Intersects(rcPaint, m_pos))
        return;
    // The plain control's painting is called, not the container's, because the rows are painted
    // below, clipped and limited to those in view.
    CControlUI::DoPaint(hDC, rcPaint);
    RECT clip{std::max(rcPaint.left, m_pos.left), std::max(rcPaint.top, m_pos.top),
              std::min(rcPaint.right, m_pos.right), std::min(rcPaint.bottom, m_pos.bottom)};
    hDC->save();
    hDC->setClipRect(QRect(clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top),
                     Qt::IntersectClip);
    // Rows are in order of position: skip to the first one in view.
    auto first =
        std::lower_bound(m_items.begin(), m_items.end(), clip.top,
                         [](CControlUI* row, int top) { return row->GetPos().bottom <= top; });
    for (auto it = first; it != m_items.end(); ++it) {
        CControlUI* row = *it;
        if (!row->IsOwnVisible())
            continue;
        // Positions do not decrease along the list, so no later row can reach into the clip.
        if (row->GetPos().top >= clip.bottom)
            break;
        row->DoPaint(hDC, clip);
    }
    hDC->restore();
}

// A point beside the rows or below the last one still hits the body, so the wheel and the context
// menu work over empty space.
CControlUI* CListBodyUI::FindControlAt(POINT pt) {
    if (!IsVisible() || !PtInRect(m_pos, pt))
        return nullptr;
    auto it = std::lower_bound(m_items.begin(), m_items.end(), pt.y,
                               [](CControlUI* row, int y) { return row->GetPos().bottom <= y; });
    for (; it != m_items.end() && (*it)->GetPos().top <= pt.y; ++it) {
        if (CControlUI* hit = (*it)->FindControlAt(pt))
            return hit;
    }
    return this;
}

void CListBodyUI::DoEvent(TEventUI& event) {
    if (m_owner && (event.Type == UIEVENT_SCROLLWHEEL || event.Type == UIEVENT_CONTEXTMENU ||
                    event.Type == UIEVENT_KEYDOWN)) {
        m_owner->DoEvent(event);
        return;
    }
    CContainerUI::DoEvent(event);
}

void CListBodyUI::OnAttached() {
    QWidget* host = m_manager ? m_manager->GetPaintWindow() : nullptr;
    if (!host)
        return;
    // The bar needs a host window, so it is made when the body is first attached to one and kept
    // from then on.
    if (!m_scrollBar) {
        auto* bar = new QScrollBar(Qt::Vertical, host);
        m_scrollBar = bar;
        bar->hide();
        bar->setStyleSheet(QStringLiteral(
            "QScrollBar:vertical { background: transparent; width: 12px; margin: 2px 2px 2px 2px; }"
            "QScrollBar::handle:vertical { background: #C5CCD6; border-radius: 4px; min-height: "
            "32px; }"
            "QScrollBar::handle:vertical:hover { background: #9AA5B1; }"
            "QScrollBar::handle:vertical:pressed { background: #7B8794; }"
            "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
            "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"));
        // Moves made by the user scroll the rows. While SyncNative sets the bar from the rows, the
        // flag keeps the change from coming back here.
        QObject::connect(bar, &QScrollBar::valueChanged, bar, [this](int value) {
            if (!m_syncingBar)
                SetScrollPos(value);
        });
    } else if (m_scrollBar->parentWidget() != host) {
        // Changing the parent hides a Qt widget; SyncNative shows it again when it is needed.
        m_scrollBar->setParent(host);
    }
    SyncNative();
}

void CListBodyUI::SyncNative() {
    if (!m_scrollBar)
        return;
    const int maxScroll = std::max(0, m_contentHeight - VisibleHeight());
    const bool show = IsVisible() && maxScroll > 0;
    if (show) {
        const int width = ScrollBarWidth();
        m_scrollBar->setGeometry(m_pos.right - width, m_pos.top, width, GetHeight());
        // setRange and setValue can both emit valueChanged. A range set before the value may first
        // clamp the bar's old value, and without the flag that passing value would become the
        // scroll position.
        m_syncingBar = true;
        m_scrollBar->setRange(0, maxScroll);
        m_scrollBar->setPageStep(std::max(1, VisibleHeight()));
        m_scrollBar->setSingleStep(m_owner ? m_owner->RowStep() : 28);
        m_scrollBar->setValue(m_scrollPos);
        m_syncingBar = false;
    }
    // Asks whether the bar would show together with its parent; isVisible would be false as long
    // as the window itself is hidden.
    if (m_scrollBar->isVisibleTo(m_scrollBar->parentWidget()) != show)
        m_scrollBar->setVisible(show);
}

// ---- list -----------------------------------------------------------------

CListUI::CListUI() : m_header(new CListHeaderUI), m_body(new CListBodyUI(this)) {
    // Both exist and the indexes are in range: the list takes them.
    static_cast<void>(CContainerUI::AddAt(m_header, 0));
    // The container's AddAt is named on purpose: the list's own AddAt takes rows and puts them
    // into the body.
    static_cast<void>(CContainerUI::AddAt(m_body, 1));
}

LPCTSTR CListUI::GetClass() const {
    return "ListUI";
}

// Item indexes count rows, so 0 is the first row and not the header.
CControlUI* CListUI::GetItemAt(int index) const {
    return m_body->GetItemAt(index);
}

int CListUI::GetItemIndex(CControlUI* control) const {
    return m_body->GetItemIndex(control);
}

bool CListUI::SetItemIndex(CControlUI* control, int index) {
    const int from = m_body->GetItemIndex(control);
    if (!m_body->SetItemIndex(control, index))
        return false;
    // Rows before both the old and the new place keep their index: moving row 5 to 2 renumbers
    // from 2.
    RenumberFrom(std::min(from, index));
    return true;
}

int CListUI::GetCount() const {
    return m_body->GetCount();
}

bool CListUI::Add(CControlUI* control) {
    return AddAt(control, GetCount());
}

bool CListUI::AddAt(CControlUI* control, int index) {
    auto* row = dynamic_cast<CListContainerElementUI*>(control);
    if (!row)
        return false;
    // The owner is set before the body takes the row, and withdrawn when the body refuses it.
    row->SetOwner(this);
    if (!m_body->AddAt(row, index)) {
        row->SetOwner(nullptr);
        return false;
    }
    // The current row stays the same row: with row 3 current, inserting at 3 makes it 4, while
    // inserting at 4 leaves it at 3.
    if (m_curSel >= index)
        ++m_curSel;
    // A row can arrive already marked, by its "selected" attribute for instance, but adding it
    // does not make it the current one.
    if (row->IsSelected())
        row->SetSelectedState(false);
    RenumberFrom(index);
    return true;
}

bool CListUI::Remove(CControlUI* control, bool doNotDestroy) {
    return RemoveAt(GetItemIndex(control), doNotDestroy);
}

bool CListUI::RemoveAt(int index, bool doNotDestroy) {
    CControlUI* row = GetItemAt(index);
    if (!row)
        return false;
    // A row that survives must forget the list. One to be destroyed is left alone, and its pointer
    // must not be used after the body's RemoveAt.
    if (doNotDestroy)
        static_cast<CListContainerElementUI*>(row)->SetOwner(nullptr);
    if (!m_body->RemoveAt(index, doNotDestroy))
        return false;
    // Removing row 2 turns a current 5 into 4; removing row 5 itself leaves none current. Neither
    // sends "itemselect".
    if (m_curSel == index)
        m_curSel = -1;
    else if (m_curSel > index)
        --m_curSel;
    RenumberFrom(index);
    return true;
}

void CListUI::RemoveAll() {
    m_curSel = -1;
    m_body->RemoveAll();
    m_body->SetScrollPos(0);
}

// Clears the current row without a notification, then drops the rows from index `count` on:
// KeepRows(3) with ten rows removes 9 down to 3. A negative count removes them all. The body can
// be called directly because no current index is left to adjust.
void CListUI::KeepRows(int count) {
    SelectItem(-1, false, false);
    // From the end: no row before the removed one is renumbered.
    for (int index = GetCount() - 1; index >= std::max(0, count); --index)
        m_body->RemoveAt(index);
    m_body->SetScrollPos(0);
}

int CListUI::RowStep() const {
    // Rows made by code usually share one fixed height.
    CControlUI* first = GetItemAt(0);
    // A hidden first row, or one not laid out yet, has no height, and the list's item height is
    // used instead.
    const int height = first ? first->GetHeight() : 0;
    return height > 0 ? height : m_itemHeight;
}

// Walks from `from` in direction `step` until it has passed `rows` shown rows; hidden ones are
// stepped over and not counted. The start itself is not looked at, so -1 and GetCount() are valid
// starts. With row 3 of 0 to 5 hidden, two rows down from 2 leads past 4 to 5.
int CListUI::ShownRowFrom(int from, int step, int rows) const {
    int found = -1;
    int index = from;
    for (int left = rows; left > 0;) {
        index += step;
        if (index < 0 || index >= GetCount())
            break;
        if (GetItemAt(index)->IsOwnVisible()) {
            found = index;
            --left;
        }
    }
    // At an end: the current row stays when it is shown, else the last
    // shown row passed.
    if (found >= 0)
        return found;
    if (from >= 0 && from < GetCount() && GetItemAt(from)->IsOwnVisible())
        return from;
    // No current row: the first shown one.
    for (int i = 0; i < GetCount(); ++i) {
        if (GetItemAt(i)->IsOwnVisible())
            return i;
    }
    return -1;
}

// Rows keep their own index for picking and for the alternate colour, so a change of order must be
// followed by this, from the first row affected.
void CListUI::RenumberFrom(int index) {
    for (int i = std::max(0, index); i < m_body->GetCount(); ++i)
        static_cast<CListContainerElementUI*>(m_body->GetItemAt(i))->SetIndex(i);
}

// An index of -1 clears the current row. Choosing the current row again succeeds but does nothing,
// not even notify; PickItem is the way to report such a choice.
bool CListUI::SelectItem(int index, bool takeFocus, bool triggerEvent) {
    if (index < -1 || index >= GetCount())
        return false;
    if (index == m_curSel)
        return true;
    const int old = m_curSel;
    if (auto* previous = static_cast<CListContainerElementUI*>(GetItemAt(old)))
        previous->SetSelectedState(false);
    m_curSel = index;
    if (auto* current = static_cast<CListContainerElementUI*>(GetItemAt(index))) {
        current->SetSelectedState(true);
        EnsureVisible(index);
    }
    if (takeFocus)
        SetFocus();
    // Sent last, so a handler already finds the new current row. wParam carries the new index and
    // lParam the old one; a cleared selection arrives as -1 cast to WPARAM.
    if (triggerEvent && m_manager)
        m_manager->SendNotify(this, DUI_MSGTYPE_ITEMSELECT, static_cast<WPARAM>(index), old);
    return true;
}

// Notifies even when the row is already current: a click on current row 4 sends 4 as both the new
// and the old index, which lets a list with ticks toggle that row again.
void CListUI::PickItem(int index) {
    const int old = m_curSel;
    if (SelectItem(index, false, false) && m_manager)
        m_manager->SendNotify(this, DUI_MSGTYPE_ITEMSELECT, static_cast<WPARAM>(index), old);
}

void CListUI::EnsureVisible(int index) {
    // The body scrolls by the recorded row positions, which are out of date after rows were added
    // or removed, so a pending layout is done first.
    if (m_manager)
        m_manager->UpdateLayout();
    m_body->EnsureVisible(index);
}

void CListUI::SetItemLineColor(DWORD color) {
    m_itemLineColor = color;
    Invalidate();
}

void CListUI::SetItemTextColor(DWORD color) {
    m_itemTextColor = color;
    Invalidate();
}

void CListUI::SetItemHotBkColor(DWORD color) {
    m_itemHotBkColor = color;
    Invalidate();
}

void CListUI::SetItemSelectedBkColor(DWORD color) {
    m_itemSelectedBkColor = color;
    Invalidate();
}

void CListUI::SetPos(RECT rc) {
    CControlUI::SetPos(rc);
    RECT inner = InnerRect(rc);
    const bool headerShown = m_header->IsOwnVisible() && m_header->GetCount() > 0;
    const int headerHeight = headerShown ? m_header->EstimateSize(SIZE{}).cy : 0;
    // A hidden header still gives the rows their columns; with the scroll
    // bar they end where the bar begins, as the rows do.
    const RECT body{inner.left, inner.top + headerHeight, inner.right, inner.bottom};
    // The order matters: the reserved width shapes the columns, and the rows placed by the body
    // then copy them. With an inner height of 300 and a header of 32, the bar is judged against
    // 268.
    m_header->SetReservedRight(m_body->ScrollBarWidthFor(body.bottom - body.top));
    m_header->SetPos(RECT{inner.left, inner.top, inner.right, inner.top + headerHeight});
    m_body->SetPos(body);
}

void CListUI::SetAttribute(LPCTSTR name, LPCTSTR value) {
    DWORD color = 0;
    if (Equals(name, "header")) {
        m_header->SetVisible(!Equals(value, "hidden") && !Equals(value, "false"));
    } else if (Equals(name, "itemheight")) {
        // At least 1, because RowStep may return this height and the page keys divide by it.
        m_itemHeight = std::max(1, ParseInt(value));
    } else if (Equals(name, "itemfont")) {
        m_itemFont = ParseInt(value);
    } else if (Equals(name, "itemlinecolor")) {
        if (ParseColor(value, color))
            SetItemLineColor(color);
    } else if (Equals(name, "itemtextcolor")) {
        if (ParseColor(value, color))
            SetItemTextColor(color);
    } else if (Equals(name, "itembkcolor")) {
        if (ParseColor(value, color))
            m_itemBkColor = color;
    } else if (Equals(name, "itemaltbkcolor")) {
        if (ParseColor(value, color))
            m_itemAltBkColor = color;
    } else if (Equals(name, "itemhotbkcolor")) {
        if (ParseColor(value, color))
            SetItemHotBkColor(color);
    } else if (Equals(name, "itemselectedbkcolor")) {
        if (ParseColor(value, color))
            SetItemSelectedBkColor(color);
    } else {
        CVerticalLayoutUI::SetAttribute(name, value);
    }
}

// The list is one stop, after those of its header. Its rows are not stops; the arrow keys move
// among them.
void CListUI::CollectTabStops(std::vector<CControlUI*>& stops) {
    if (!IsVisible())
        return;
    m_header->CollectTabStops(stops);
    CControlUI::CollectTabStops(stops);
}

void CListUI::DoEvent(TEventUI& event) {
    switch (event.Type) {
        case UIEVENT_CONTEXTMENU:
            if (m_manager && IsEnabled()) {
                TNotifyUI msg;
                msg.sType = DUI_MSGTYPE_MENU;
                // The list is the sender even when the event came from a row or the body.
                msg.pSender = this;
                msg.ptMouse = event.ptMouse;
                msg.wParam = event.wParam;
                msg.lParam = event.lParam;
                m_manager->SendNotify(msg);
            }
            return;
        case UIEVENT_SCROLLWHEEL: {
            // The high word is signed and 120 makes one notch. One notch towards the user is -120,
            // so with rows of 28 the position grows by 3 * 28 = 84.
            const int notches = static_cast<int>(static_cast<short>(HIWORD(event.wParam))) / 120;
            m_body->SetScrollPos(m_body->GetScrollPos() - notches * WHEEL_ROWS * RowStep());
            return;
        }
        case UIEVENT_KEYDOWN: {
            // A body of 300 with rows of 28 pages by 10; one lower than a row still moves by 1.
            const int pageRows = std::max(1, m_body->GetHeight() / RowStep());
            int target = m_curSel;
            switch (event.wParam) {
                case VK_UP:
                    target = ShownRowFrom(m_curSel, -1, 1);
                    break;
                case VK_DOWN:
                    target = ShownRowFrom(m_curSel, 1, 1);
                    break;
                case VK_HOME:
                    // Home starts just before the first row and End just after the last, so one
                    // step finds the outermost shown row.
                    target = ShownRowFrom(-1, 1, 1);
                    break;
                case VK_END:
                    target = ShownRowFrom(GetCount(), -1, 1);
                    break;
                case VK_PRIOR:
                    target = ShownRowFrom(m_curSel, -1, pageRows);
                    break;
                case VK_NEXT:
                    target = ShownRowFrom(m_curSel, 1, pageRows);
                    break;
                default:
                    CVerticalLayoutUI::DoEvent(event);
                    return;
            }
            // Keys only move the current row: "itemselect" means the user
            // chose a row, and a list with ticks toggles one on it.
            if (target >= 0)
                SelectItem(target, false, false);
            return;
        }
        default:
            break;
    }
    CVerticalLayoutUI::DoEvent(event);
}
