#pragma once

// The rows of the search list and the device list. A row is a row element of
// height 30 with one cell per header column; cell 0 holds the tick box, the
// others at most one text label. Rows match search results and devices by
// position alone. UI thread only.

#include "toolkit/ui_string.h"

class CCheckBoxUI;
class CControlUI;
class CListUI;
class CMainSearchWnd;

inline constexpr int LIST_ROW_HEIGHT = 30;
inline constexpr unsigned LIST_TEXT_COLOR = 0xFF008080;
inline constexpr unsigned LIST_LINE_COLOR = 0xFFD0E7F4;

// Inserts an empty row at `row`; `row`, or -1 when the list refuses it.
int AddListRow(CListUI* list, int row);
// Puts an unticked tick box into cell 0 of an existing row.
void AddRowTickBox(CListUI* list, int row);
// Replaces whatever the cell holds by one label with `text` (copied).
// Rows and columns that do not exist are left alone.
void SetCellText(CListUI* list, int row, int column, const char* text);
// The row's tick box, or null.
CCheckBoxUI* RowTickBox(CListUI* list, int row);
// The row whose tick box `control` is, or -1.
int RowOfTickBox(CListUI* list, const CControlUI* control);
// A press on a row's own tick box, which is about to change its state: the
// device's m_ticked follows (so that a refill keeps it), and unticking
// unticks the header box, as for a toggle of the current row.
void OnRowTickBoxClicked(CMainSearchWnd& window, CListUI* list, CCheckBoxUI* headerBox, int row);
// The text of the cell's label; empty when it has none.
CDuiString CellText(CListUI* list, int row, int column);

bool IsAnyRowTicked(CListUI* list);
void SetAllRowTicks(CListUI* list, bool ticked);
void EnableRowTicks(CListUI* list, bool enabled);
// Inverts the tick of the list's current row; for the device list the
// device's m_ticked follows. Unticking a row unticks the header box.
void ToggleSelectedRowTick(CMainSearchWnd& window, CListUI* list, CCheckBoxUI* headerBox);
// True when one of the first m_resultCount search rows is ticked.
bool IsAnySearchResultTicked(const CMainSearchWnd& window);

void FillSearchList(CMainSearchWnd& window);
void FillDeviceList(CMainSearchWnd& window);
