#include "ui/list_rows.h"

#include "toolkit/button.h"
#include "toolkit/label.h"
#include "toolkit/list.h"

namespace {

CContainerUI* RowAt(CListUI* list, int row) {
    if (list == nullptr || row < 0 || row >= list->GetCount()) {
        return nullptr;
    }
    return dynamic_cast<CContainerUI*>(list->GetItemAt(row));
}

CContainerUI* CellAt(CListUI* list, int row, int column) {
    CContainerUI* element = RowAt(list, row);
    if (element == nullptr || column < 0 || column >= element->GetCount()) {
        return nullptr;
    }
    return dynamic_cast<CContainerUI*>(element->GetItemAt(column));
}

}  // namespace

int AddListRow(CListUI* list, int row) {
    if (list == nullptr) {
        return -1;
    }
    auto* element = new CListContainerElementUI;
    element->SetFixedHeight(LIST_ROW_HEIGHT);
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
    cell->SetAttribute("inset", "3,7,0,0");
    auto* tick = new CCheckBoxUI;
    tick->SetFixedWidth(15);
    tick->SetFixedHeight(15);
    tick->SetAttribute("selectedimage", "file='checkbox_p.png' dest='0,0,15,15'");
    tick->SetAttribute("normalimage", "file='checkbox_h.png' dest='0,0,15,15'");
    tick->SetAttribute("endellipsis", "true");
    tick->SetAttribute("align", "left");
    cell->Add(tick);
}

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

void SetCellText(CListUI* list, int row, int column, const char* text) {
    if (column < 1) {
        return;
    }
    CContainerUI* cell = CellAt(list, row, column);
    if (cell == nullptr) {
        return;
    }
    cell->RemoveAll();
    auto* label = new CLabelUI;
    label->SetText(text != nullptr ? text : "");
    label->SetTextStyle(DT_CENTER);
    label->SetTextColor(LIST_TEXT_COLOR);
    label->SetAttribute("endellipsis", "true");
    cell->SetAttribute("inset", "3,8,0,0");
    cell->Add(label);
}

CCheckBoxUI* RowTickBox(CListUI* list, int row) {
    CContainerUI* cell = CellAt(list, row, 0);
    if (cell == nullptr || cell->GetCount() == 0) {
        return nullptr;
    }
    return dynamic_cast<CCheckBoxUI*>(cell->GetItemAt(0));
}

void SetCellToolTip(CListUI* list, int row, int column, const char* text) {
    CContainerUI* cell = CellAt(list, row, column);
    if (cell == nullptr || cell->GetCount() == 0) {
        return;
    }
    cell->GetItemAt(0)->SetToolTip(text != nullptr ? text : "");
}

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
    CControlUI* row = control->GetParent()->GetParent();
    const int index = row != nullptr ? list->GetItemIndex(row) : -1;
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

void SetAllRowTicks(CListUI* list, bool ticked) {
    const int count = list != nullptr ? list->GetCount() : 0;
    for (int row = 0; row < count; ++row) {
        if (CCheckBoxUI* tick = RowTickBox(list, row)) {
            tick->SetCheck(ticked, false);
        }
    }
}

void EnableRowTicks(CListUI* list, bool enabled) {
    const int count = list != nullptr ? list->GetCount() : 0;
    for (int row = 0; row < count; ++row) {
        if (CCheckBoxUI* tick = RowTickBox(list, row)) {
            tick->SetEnabled(enabled);
        }
    }
}
