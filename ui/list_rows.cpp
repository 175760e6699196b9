#include "ui/list_rows.h"

#include <typeinfo>

#include "toolkit/button.h"
#include "toolkit/label.h"
#include "toolkit/list.h"

namespace {

constexpr RECT TICK_CELL_INSET{3, 7, 0, 0};
constexpr RECT TEXT_CELL_INSET{3, 8, 0, 0};

// Null for an index outside the list as well as for an item that is no container, so callers need
// a single test.
CContainerUI* RowAt(CListUI* list, int row) {
    if (list == nullptr || row < 0 || row >= list->GetCount()) {
        return nullptr;
    }
    return dynamic_cast<CContainerUI*>(list->GetItemAt(row));
}

// The column is checked against the cells the row really has, not against the header.
CContainerUI* CellAt(CListUI* list, int row, int column) {
    CContainerUI* element = RowAt(list, row);
    if (element == nullptr || column < 0 || column >= element->GetCount()) {
        return nullptr;
    }
    return dynamic_cast<CContainerUI*>(element->GetItemAt(column));
}

}  // namespace

// Adds an empty row at the index and returns it, or -1 when the list is null or refuses it. The
// cells are counted from the header at this moment, so the header must be complete first; without
// one the row has no cells and later writes to it do nothing.
int AddListRow(CListUI* list, int row) {
    if (list == nullptr) {
        return -1;
    }
    auto* element = new CListContainerElementUI;
    element->SetFixedHeight(LIST_ROW_HEIGHT);
    // The list takes over the row only when it accepts it; a refused row is still owned here.
    if (!list->AddAt(element, row)) {
        delete element;
        return -1;
    }
    if (CListHeaderUI* header = list->GetHeader()) {
        for (int i = 0; i < header->GetCount(); ++i) {
            element->Add(new CHorizontalLayoutUI);
        }
    }
    return row;
}

void AddRowTickBox(CListUI* list, int row) {
    CContainerUI* cell = CellAt(list, row, 0);
    if (cell == nullptr) {
        return;
    }
    cell->SetInset(TICK_CELL_INSET);
    auto* tick = new CCheckBoxUI;
    tick->SetFixedWidth(15);
    tick->SetFixedHeight(15);
    tick->SetSelectedImage("file='checkbox_p.png' dest='0,0,15,15'");
    tick->SetNormalImage("file='checkbox_h.png' dest='0,0,15,15'");
    tick->SetEndEllipsis(true);
    // Clearing the centre and right bits leaves the text left-aligned.
    tick->SetTextStyle(tick->GetTextStyle() & ~(DT_CENTER | DT_RIGHT));
    cell->Add(tick);
}

void SetTextRow(CListUI* list, int row, bool ticked, const char* const* texts, int count) {
    CCheckBoxUI* tick = RowTickBox(list, row);
    if (tick == nullptr) {
        AddTextRow(list, row, ticked, texts, count);
        return;
    }
    // The row as AddTextRow leaves it: tick box enabled, cells past the
    // texts empty.
    tick->SetCheck(ticked, false);
    tick->SetEnabled(true);
    for (int column = 1; column <= count; ++column) {
        SetCellText(list, row, column, texts[column - 1]);
    }
    CContainerUI* element = RowAt(list, row);
    for (int column = count + 1; column < element->GetCount(); ++column) {
        // An empty cell stays as it is: clearing it would lay the row out
        // again for nothing, once per column that the texts leave out.
        auto* cell = dynamic_cast<CContainerUI*>(element->GetItemAt(column));
        if (cell != nullptr && cell->GetCount() > 0) {
            cell->RemoveAll();
        }
    }
}

// The texts start after the tick box, so texts[0] goes to column 1. There must be at least `count`
// texts; a null one shows as empty.
void AddTextRow(CListUI* list, int row, bool ticked, const char* const* texts, int count) {
    AddListRow(list, row);
    AddRowTickBox(list, row);
    if (ticked) {
        if (CCheckBoxUI* tick = RowTickBox(list, row)) {
            tick->SetCheck(true, false);
        }
    }
    for (int column = 1; column <= count; ++column) {
        SetCellText(list, row, column, texts[column - 1]);
    }
}

// Here texts[0] goes to column 0, in place of a tick box. RowTickBox therefore gives null for such
// a row, and SetTextRow would insert a new row instead of updating it.
void AddLabelRow(CListUI* list, int row, const char* const* texts, int count) {
    AddListRow(list, row);
    for (int column = 0; column < count; ++column) {
        CContainerUI* cell = CellAt(list, row, column);
        // More texts than cells: the rest are left out.
        if (cell == nullptr) {
            return;
        }
        auto* label = new CLabelUI;
        label->SetText(texts[column] != nullptr ? texts[column] : "");
        label->SetTextStyle(DT_LEFT);
        label->SetTextColor(LIST_INK_COLOR);
        // The whole text on hover, where the column cuts it.
        label->SetToolTip(texts[column] != nullptr ? texts[column] : "");
        label->SetAttribute("endellipsis", "true");
        cell->SetAttribute("inset", "10,8,6,0");
        cell->Add(label);
    }
}

namespace {

// The mark the skin puts before this text in this column (a state mark).
CDuiString ColumnMarkFor(CListUI* list, int column, const CDuiString& text) {
    // The list must not be null; SetCellText has already found a cell in it. A column without a
    // header item of the expected class has no mark.
    CListHeaderUI* header = list->GetHeader();
    auto* item = header != nullptr ? dynamic_cast<CListHeaderItemUI*>(header->GetItemAt(column))
                                   : nullptr;
    return item != nullptr ? item->TextMarkFor(text) : CDuiString();
}

}  // namespace

void SetCellText(CListUI* list, int row, int column, const char* text) {
    // Column 0 is kept for the tick box, which RemoveAll below would destroy.
    if (column < 1) {
        return;
    }
    CContainerUI* cell = CellAt(list, row, column);
    if (cell == nullptr) {
        return;
    }
    const CDuiString shown(text != nullptr ? text : "");
    // A label of this list is given its new text in place; anything else
    // in the cell is replaced by one.
    if (cell->GetCount() == 1) {
        CControlUI* only = cell->GetItemAt(0);
        // Compares the exact class, because a dynamic_cast would also accept controls derived from
        // the label.
        if (typeid(*only) == typeid(CLabelUI)) {
            only->SetText(shown.c_str());
            // The mark depends on the text, so it is looked up again with each change. The label's
            // colour is left alone, and a colour set by SetCellMark outlasts the new text.
            static_cast<CLabelUI*>(only)->SetTextMark(ColumnMarkFor(list, column, shown).c_str());
            return;
        }
    }
    cell->RemoveAll();
    auto* label = new CLabelUI;
    label->SetText(shown.c_str());
    label->SetTextMark(ColumnMarkFor(list, column, shown).c_str());
    label->SetTextStyle(DT_CENTER);
    label->SetTextColor(LIST_TEXT_COLOR);
    label->SetEndEllipsis(true);
    cell->SetInset(TEXT_CELL_INSET);
    cell->Add(label);
}

// A null mark takes the marking back: no background colour, the standard text colour and no
// tooltip.
void SetCellMark(CListUI* list, int row, int column, const CellMark* mark, const char* tooltip) {
    CContainerUI* cell = CellAt(list, row, column);
    if (cell == nullptr) {
        return;
    }
    cell->SetBkColor(mark != nullptr ? mark->backColor : 0);
    if (cell->GetCount() > 0) {
        if (auto* label = dynamic_cast<CLabelUI*>(cell->GetItemAt(0))) {
            label->SetTextColor(mark != nullptr ? mark->textColor : LIST_TEXT_COLOR);
        }
    }
    // The tooltip belongs to the whole row, so the last call for any of its cells decides it.
    // Clearing one cell's mark also removes the tooltip set with another's.
    RowAt(list, row)->SetToolTip(mark != nullptr && tooltip != nullptr ? tooltip : "");
}

CCheckBoxUI* RowTickBox(CListUI* list, int row) {
    CContainerUI* cell = CellAt(list, row, 0);
    if (cell == nullptr || cell->GetCount() == 0) {
        return nullptr;
    }
    return dynamic_cast<CCheckBoxUI*>(cell->GetItemAt(0));
}

// Set on the control inside the cell, so it is lost when that control is replaced, and an empty
// cell takes none.
void SetCellToolTip(CListUI* list, int row, int column, const char* text) {
    CContainerUI* cell = CellAt(list, row, column);
    if (cell == nullptr || cell->GetCount() == 0) {
        return;
    }
    cell->GetItemAt(0)->SetToolTip(text != nullptr ? text : "");
}

// An empty result may mean an empty label, a cell without a label or no such cell.
CDuiString CellText(CListUI* list, int row, int column) {
    CContainerUI* cell = CellAt(list, row, column);
    if (cell == nullptr || cell->GetCount() == 0) {
        return CDuiString();
    }
    auto* label = dynamic_cast<CLabelUI*>(cell->GetItemAt(0));
    return label != nullptr ? label->GetText() : CDuiString();
}

int RowOfTickBox(CListUI* list, const CControlUI* control) {
    if (list == nullptr || control == nullptr || control->GetParent() == nullptr) {
        return -1;
    }
    // A tick box sits in a cell and the cell in a row, hence two parents up.
    CControlUI* row = control->GetParent()->GetParent();
    const int index = row != nullptr ? list->GetItemIndex(row) : -1;
    // A label in column 3 has the same grandparent and yields a valid index too; comparing with
    // the row's own tick box rules it out.
    return index >= 0 && RowTickBox(list, index) == control ? index : -1;
}

bool IsAnyRowTicked(CListUI* list) {
    const int count = list != nullptr ? list->GetCount() : 0;
    for (int row = 0; row < count; ++row) {
        CCheckBoxUI* tick = RowTickBox(list, row);
        if (tick != nullptr && tick->GetCheck()) {
            return true;
        }
    }
    return false;
}

// Disabled tick boxes are changed as well, and rows without one are skipped.
void SetAllRowTicks(CListUI* list, bool ticked) {
    const int count = list != nullptr ? list->GetCount() : 0;
    for (int row = 0; row < count; ++row) {
        if (CCheckBoxUI* tick = RowTickBox(list, row)) {
            tick->SetCheck(ticked, false);
        }
    }
}

// The ticks themselves stay as they are. SetTextRow enables its row's box again, so a lock on all
// rows has to be repeated after an update.
void EnableRowTicks(CListUI* list, bool enabled) {
    const int count = list != nullptr ? list->GetCount() : 0;
    for (int row = 0; row < count; ++row) {
        if (CCheckBoxUI* tick = RowTickBox(list, row)) {
            tick->SetEnabled(enabled);
        }
    }
}
