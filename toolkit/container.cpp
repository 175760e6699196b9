/*
 * Holds child controls in an ordered list, owns them, and passes layout, painting, hit tests and
 * visibility down to them. Adding a child gives it this container's manager and visibility, and
 * changes to the list or the spacing call NeedUpdate. SetPos then gives each visible child its
 * rectangle: the plain container lays children over one another, the vertical and horizontal
 * layouts line them up through LayOutLine, and the tab layout shows one child at a time by
 * switching visibility. The order of m_items decides the place in a line, the painting order and
 * the tab order.
 */
#include "toolkit/container.h"

#include <algorithm>

#include <QPainter>

#include "toolkit/accessible.h"
#include "toolkit/internal/application.h"
#include "toolkit/internal/attributes.h"
#include "toolkit/line_layout.h"
#include "toolkit/paint_manager.h"

using namespace lt::toolkit;

namespace {

// Rectangles that only share an edge do not intersect, since right and bottom lie just outside.
bool Intersects(const RECT& a, const RECT& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// The lower bound wins when the two conflict: with low 50 and high 30 the result is 50.
int Clamp(int value, int low, int high) {
    return std::max(low, std::min(value, std::max(low, high)));
}

// A line of many children can run far past any screen; its coordinates stop
// at a bound whose differences and small sums still fit an int.
constexpr long long MAX_COORDINATE = 1 << 28;

LONG Coordinate(long long value) {
    return static_cast<LONG>(std::clamp(value, -MAX_COORDINATE, MAX_COORDINATE));
}

}  // namespace

CContainerUI::CContainerUI() = default;

CContainerUI::~CContainerUI() {
    // Children go first, while this container still knows its manager.
    for (CControlUI* item : m_items)
        delete item;
    m_items.clear();
}

LPCTSTR CContainerUI::GetClass() const {
    return "ContainerUI";
}

CControlUI* CContainerUI::GetItemAt(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= m_items.size())
        return nullptr;
    return m_items[static_cast<size_t>(index)];
}

int CContainerUI::GetItemIndex(CControlUI* control) const {
    auto it = std::find(m_items.begin(), m_items.end(), control);
    return it == m_items.end() ? -1 : static_cast<int>(it - m_items.begin());
}

bool CContainerUI::SetItemIndex(CControlUI* control, int index) {
    int from = GetItemIndex(control);
    if (from < 0 || index < 0 || static_cast<size_t>(index) >= m_items.size())
        return false;
    // The index is the final position, counted after the control has been taken out: moving b to 3
    // in a, b, c, d gives a, c, d, b. The control stays a child throughout, so its manager and
    // parent need no change.
    m_items.erase(m_items.begin() + from);
    m_items.insert(m_items.begin() + index, control);
    NeedUpdate();
    return true;
}

int CContainerUI::GetCount() const {
    return static_cast<int>(m_items.size());
}

bool CContainerUI::Add(CControlUI* control) {
    return AddAt(control, GetCount());
}

bool CContainerUI::AddAt(CControlUI* control, int index) {
    LT_ASSERT_UI_THREAD();
    if (!control || index < 0 || static_cast<size_t>(index) > m_items.size())
        return false;
    // The child is in the list before it is adopted, and accessibility hears of it last, when its
    // manager and parent have been set. From here on the container deletes it, unless it is
    // removed with doNotDestroy. On a false return the caller still owns it.
    m_items.insert(m_items.begin() + index, control);
    AdoptChild(control);
    lt::toolkit::NotifyAccessibleChildAdded(control);
    return true;
}

void CContainerUI::AdoptChild(CControlUI* control) {
    control->SetInternVisible(IsVisible());
    control->SetManager(m_manager, this, true);
    NeedUpdate();
}

bool CContainerUI::Remove(CControlUI* control, bool doNotDestroy) {
    return RemoveAt(GetItemIndex(control), doNotDestroy);
}

bool CContainerUI::RemoveAt(int index, bool doNotDestroy) {
    CControlUI* control = GetItemAt(index);
    if (!control)
        return false;
    // Announced while the control is still alive and still in the list.
    lt::toolkit::NotifyAccessibleChildRemoving(control);
    m_items.erase(m_items.begin() + index);
    // With doNotDestroy the control passes back to the caller. The manager has to reap it before
    // SetManager clears the link between them.
    if (doNotDestroy) {
        if (m_manager)
            m_manager->ReapControl(control);
        control->SetManager(nullptr, nullptr, false);
    } else {
        delete control;
    }
    NeedUpdate();
    return true;
}

void CContainerUI::RemoveAll() {
    for (CControlUI* item : m_items)
        lt::toolkit::NotifyAccessibleChildRemoving(item);
    // The list is emptied before any child is deleted, so code that runs during a child's
    // destruction finds no half-deleted entries in m_items.
    std::vector<CControlUI*> items;
    items.swap(m_items);
    for (CControlUI* item : items)
        delete item;
    NeedUpdate();
}

void CContainerUI::SetInset(RECT rc) {
    m_inset = rc;
    NeedUpdate();
}

void CContainerUI::SetChildPadding(int padding) {
    m_childPadding = padding;
    NeedUpdate();
}

void CContainerUI::SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init) {
    // A null manager travels the same way, so detaching a container detaches its whole subtree,
    // while the children keep this container as their parent.
    for (CControlUI* item : m_items)
        item->SetManager(manager, this, init);
    CControlUI::SetManager(manager, parent, init);
}

void CContainerUI::SetVisible(bool visible) {
    if (m_visible == visible)
        return;
    CControlUI::SetVisible(visible);
    // Children get the resulting visibility of this container, not the argument: it can be shown
    // itself and still lie in a hidden parent.
    for (CControlUI* item : m_items)
        item->SetInternVisible(IsVisible());
}

void CContainerUI::SetInternVisible(bool visible) {
    if (m_internVisible == visible)
        return;
    CControlUI::SetInternVisible(visible);
    for (CControlUI* item : m_items)
        item->SetInternVisible(IsVisible());
}

void CContainerUI::SetEnabled(bool enabled) {
    CControlUI::SetEnabled(enabled);
}

RECT CContainerUI::InnerRect(const RECT& rc) const {
    RECT inner{rc.left + m_inset.left, rc.top + m_inset.top, rc.right - m_inset.right,
               rc.bottom - m_inset.bottom};
    // Insets larger than the space give an empty rectangle, not an inverted one: a width of 10
    // with insets of 8 on both sides gives left 8 and right 8.
    if (inner.right < inner.left)
        inner.right = inner.left;
    if (inner.bottom < inner.top)
        inner.bottom = inner.top;
    return inner;
}

void CContainerUI::PlaceFloatChildren() {
    for (CControlUI* item : m_items) {
        if (!item->IsOwnVisible() || !item->IsFloat())
            continue;
        // Float positions count from the outer corner of the container, so neither the inset nor
        // the child's padding applies.
        const RECT& fp = item->GetFloatPos();
        item->SetPos(RECT{m_pos.left + fp.left, m_pos.top + fp.top, m_pos.left + fp.right,
                          m_pos.top + fp.bottom});
    }
}

void CContainerUI::SetPos(RECT rc) {
    CControlUI::SetPos(rc);
    const RECT inner = InnerRect(rc);
    for (CControlUI* item : m_items) {
        if (!item->IsOwnVisible() || item->IsFloat())
            continue;
        const RECT& pad = item->GetPadding();
        RECT area{inner.left + pad.left, inner.top + pad.top, inner.right - pad.right,
                  inner.bottom - pad.bottom};
        // An estimate of 0 means that the child takes all the room in that direction. The minimum
        // and maximum apply in both cases, so a child can end up larger than the area.
        SIZE want = item->EstimateSize(SIZE{area.right - area.left, area.bottom - area.top});
        int width = want.cx > 0 ? want.cx : area.right - area.left;
        int height = want.cy > 0 ? want.cy : area.bottom - area.top;
        width = Clamp(width, item->GetMinWidth(), item->GetMaxWidth());
        height = Clamp(height, item->GetMinHeight(), item->GetMaxHeight());
        item->SetPos(RECT{area.left, area.top, area.left + width, area.top + height});
    }
    PlaceFloatChildren();
}

void CContainerUI::SetAttribute(LPCTSTR name, LPCTSTR value) {
    if (Equals(name, "inset"))
        SetInset(ParseRect(value));
    else if (Equals(name, "childpadding"))
        SetChildPadding(ParseLength(value));
    else
        CControlUI::SetAttribute(name, value);
}

void CContainerUI::DoPaint(HDC hDC, const RECT& rcPaint) {
    if (!Intersects(rcPaint, m_pos))
        return;
    CControlUI::DoPaint(hDC, rcPaint);
    if (m_items.empty())
        return;
    // Children get only the part of the repaint area that lies inside this container, and those
    // wholly outside it are skipped below.
    RECT clip{std::max(rcPaint.left, m_pos.left), std::max(rcPaint.top, m_pos.top),
              std::min(rcPaint.right, m_pos.right), std::min(rcPaint.bottom, m_pos.bottom)};
    // Clipping costs a painter state; children that keep inside this
    // control need none.
    bool overflow = false;
    for (CControlUI* item : m_items) {
        const RECT& rc = item->GetPos();
        if (item->IsOwnVisible() && (rc.left < m_pos.left || rc.top < m_pos.top ||
                                     rc.right > m_pos.right || rc.bottom > m_pos.bottom)) {
            overflow = true;
            break;
        }
    }
    if (overflow) {
        hDC->save();
        hDC->setClipRect(QRect(clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top),
                         Qt::IntersectClip);
    }
    for (CControlUI* item : m_items) {
        if (item->IsOwnVisible() && Intersects(clip, item->GetPos()))
            item->DoPaint(hDC, clip);
    }
    if (overflow)
        hDC->restore();
}

CControlUI* CContainerUI::FindControlAt(POINT pt) {
    if (!IsVisible() || !PtInRect(m_pos, pt))
        return nullptr;
    // Later children lie above earlier ones.
    for (auto it = m_items.rbegin(); it != m_items.rend(); ++it) {
        if (CControlUI* hit = (*it)->FindControlAt(pt))
            return hit;
    }
    // A container with the mouse disabled lets the point through to what lies behind it, though
    // its children can still be hit.
    return m_mouseEnabled ? this : nullptr;
}

CControlUI* CContainerUI::FindControlByName(LPCTSTR name) {
    if (CControlUI* self = CControlUI::FindControlByName(name))
        return self;
    // Searches depth first in child order, so the first match wins when a name occurs twice.
    for (CControlUI* item : m_items) {
        if (CControlUI* found = item->FindControlByName(name))
            return found;
    }
    return nullptr;
}

void CContainerUI::CollectTabStops(std::vector<CControlUI*>& stops) {
    if (!IsVisible())
        return;
    // The container comes before its children, and a hidden one leaves out its whole subtree.
    CControlUI::CollectTabStops(stops);
    for (CControlUI* item : m_items)
        item->CollectTabStops(stops);
}

// Lays children along one axis. `along` picks the axis: true for vertical.
namespace {

// Lets LayOutLine be written once for both directions: main is the axis the children follow, cross
// the one at right angles to it.
struct Axis {
    bool vertical;
    int Main(const SIZE& s) const { return vertical ? s.cy : s.cx; }
    int Cross(const SIZE& s) const { return vertical ? s.cx : s.cy; }
    int MinMain(const CControlUI* c) const {
        return vertical ? c->GetMinHeight() : c->GetMinWidth();
    }
    int MaxMain(const CControlUI* c) const {
        return vertical ? c->GetMaxHeight() : c->GetMaxWidth();
    }
    int MinCross(const CControlUI* c) const {
        return vertical ? c->GetMinWidth() : c->GetMinHeight();
    }
    int MaxCross(const CControlUI* c) const {
        return vertical ? c->GetMaxWidth() : c->GetMaxHeight();
    }
    int PadBefore(const RECT& p) const { return vertical ? p.top : p.left; }
    int PadAfter(const RECT& p) const { return vertical ? p.bottom : p.right; }
    int CrossBefore(const RECT& p) const { return vertical ? p.left : p.top; }
    int CrossAfter(const RECT& p) const { return vertical ? p.right : p.bottom; }
};

}  // namespace

// Works in two passes. The first adds up paddings, gaps and the lengths of children with a size of
// their own, and counts those without one, which stretch. The second shares the remaining room
// among the stretching children and places everything. EstimateSize is asked in both passes and
// must answer the same each time for the sums to hold.
void lt::toolkit::LayOutLine(const std::vector<CControlUI*>& items, const RECT& inner,
                             int childPadding, bool vertical) {
    const Axis axis{vertical};
    const int mainSize = axis.vertical ? inner.bottom - inner.top : inner.right - inner.left;
    const int crossSize = axis.vertical ? inner.right - inner.left : inner.bottom - inner.top;
    const SIZE available{inner.right - inner.left, inner.bottom - inner.top};

    // Sums over the children in 64 bits: each term is bounded, their count is not.
    long long fixedTotal = 0;
    int stretchCount = 0;
    int shown = 0;
    for (CControlUI* item : items) {
        if (!item->IsOwnVisible() || item->IsFloat())
            continue;
        ++shown;
        const RECT& pad = item->GetPadding();
        fixedTotal += axis.PadBefore(pad) + axis.PadAfter(pad);
        int want = axis.Main(item->EstimateSize(available));
        if (want > 0)
            fixedTotal += Clamp(want, axis.MinMain(item), axis.MaxMain(item));
        else
            ++stretchCount;
    }
    if (shown > 1)
        fixedTotal += static_cast<long long>(childPadding) * (shown - 1);
    // When the fixed children already need more than the line has, nothing is left to share and
    // the line runs past the end of the inner rectangle.
    int free = static_cast<int>(std::max<long long>(0, mainSize - fixedTotal));
    int stretchLeft = stretchCount;

    long long pos = axis.vertical ? inner.top : inner.left;
    for (CControlUI* item : items) {
        if (!item->IsOwnVisible() || item->IsFloat())
            continue;
        const RECT& pad = item->GetPadding();
        SIZE want = item->EstimateSize(available);
        int length = axis.Main(want);
        if (length > 0) {
            length = Clamp(length, axis.MinMain(item), axis.MaxMain(item));
        } else {
            // Dividing what is left by the children still to come uses up the rounding: 100 over
            // three gives 33, 33 and 34. If a maximum holds the first to 20, the other two share
            // 80. Room refused by the last child stays empty, and a minimum can push free below
            // zero, after which later children fall back to their own minimum.
            length = stretchLeft > 0 ? free / stretchLeft : 0;
            length = Clamp(length, axis.MinMain(item), axis.MaxMain(item));
            free -= length;
            --stretchLeft;
        }
        int cross = axis.Cross(want);
        int crossRoom = crossSize - axis.CrossBefore(pad) - axis.CrossAfter(pad);
        if (cross <= 0)
            cross = crossRoom;
        cross = Clamp(cross, axis.MinCross(item), axis.MaxCross(item));
        pos += axis.PadBefore(pad);
        RECT rc;
        if (axis.vertical) {
            rc.left = inner.left + pad.left;
            rc.right = rc.left + cross;
            rc.top = Coordinate(pos);
            rc.bottom = Coordinate(pos + length);
        } else {
            rc.top = inner.top + pad.top;
            rc.bottom = rc.top + cross;
            rc.left = Coordinate(pos);
            rc.right = Coordinate(pos + length);
        }
        item->SetPos(rc);
        pos += static_cast<long long>(length) + axis.PadAfter(pad) + childPadding;
    }
}

LPCTSTR CVerticalLayoutUI::GetClass() const {
    return "VerticalLayoutUI";
}

void CVerticalLayoutUI::SetPos(RECT rc) {
    CControlUI::SetPos(rc);
    LayOutLine(m_items, InnerRect(rc), m_childPadding, true);
    PlaceFloatChildren();
}

LPCTSTR CHorizontalLayoutUI::GetClass() const {
    return "HorizontalLayoutUI";
}

void CHorizontalLayoutUI::SetPos(RECT rc) {
    CControlUI::SetPos(rc);
    LayOutLine(m_items, InnerRect(rc), m_childPadding, false);
    PlaceFloatChildren();
}

LPCTSTR CTabLayoutUI::GetClass() const {
    return "TabLayoutUI";
}

bool CTabLayoutUI::Add(CControlUI* control) {
    return AddAt(control, GetCount());
}

bool CTabLayoutUI::AddAt(CControlUI* control, int index) {
    if (!CContainerUI::AddAt(control, index))
        return false;
    // With m_initialSel 2 the first two pages added stay hidden and the third becomes current.
    // Later, a page inserted at or before the current one moves the index up, so the same page
    // stays in view.
    if (m_curSel < 0 && GetCount() > m_initialSel)
        m_curSel = m_initialSel;
    else if (m_curSel >= index && GetCount() > 1)
        ++m_curSel;
    ApplySelection();
    return true;
}

bool CTabLayoutUI::Remove(CControlUI* control, bool doNotDestroy) {
    int index = GetItemIndex(control);
    if (!CContainerUI::Remove(control, doNotDestroy))
        return false;
    // If the current page goes, the first remaining one takes over, without a tabselect
    // notification.
    if (m_curSel == index)
        m_curSel = GetCount() > 0 ? 0 : -1;
    else if (m_curSel > index)
        --m_curSel;
    ApplySelection();
    return true;
}

void CTabLayoutUI::RemoveAll() {
    CContainerUI::RemoveAll();
    m_curSel = -1;
}

void CTabLayoutUI::SetAttribute(LPCTSTR name, LPCTSTR value) {
    if (Equals(name, "selectedid")) {
        m_initialSel = std::max(0, ParseInt(value));
        // An index beyond the pages present is only remembered, and AddAt selects it when enough
        // pages exist.
        if (m_initialSel < GetCount()) {
            m_curSel = m_initialSel;
            ApplySelection();
        }
    } else {
        CContainerUI::SetAttribute(name, value);
    }
}

bool CTabLayoutUI::SelectItem(int index) {
    if (index < 0 || index >= GetCount())
        return false;
    // Selecting the current page counts as success but sends nothing. On a real change the pages
    // are switched before the notification, so its receiver finds the new page already showing.
    if (index == m_curSel)
        return true;
    int old = m_curSel;
    m_curSel = index;
    ApplySelection();
    if (m_manager)
        m_manager->SendNotify(this, DUI_MSGTYPE_TABSELECT, static_cast<WPARAM>(m_curSel), old);
    return true;
}

bool CTabLayoutUI::SelectItem(CControlUI* control) {
    return SelectItem(GetItemIndex(control));
}

void CTabLayoutUI::ApplySelection() {
    // The tab layout decides the visibility of its pages, so a SetVisible made on a page from
    // elsewhere lasts only until the next call here. With m_curSel at -1 all pages are hidden. A
    // new layout is needed because CContainerUI::SetPos passes over hidden children, and a page
    // now shown may have an outdated position.
    for (int i = 0; i < GetCount(); ++i)
        m_items[static_cast<size_t>(i)]->SetVisible(i == m_curSel);
    NeedUpdate();
    Invalidate();
}
