#pragma once

// Rows of the two device lists, as the program builds them: a row element
// of height 30 with one cell per header column; cell 0 holds the tick box,
// the others at most one text label. Nothing here knows what a row shows.
// UI thread only.

#include "toolkit/ui_string.h"

class CCheckBoxUI;
class CControlUI;
class CListUI;

inline constexpr int LIST_ROW_HEIGHT = 30;
inline constexpr unsigned LIST_TEXT_COLOR = 0xFF008080;
inline constexpr unsigned LIST_LINE_COLOR = 0xFFD0E7F4;
inline constexpr unsigned LIST_INK_COLOR = 0xFF1F2933;

// Inserts an empty row at `row`; `row`, or -1 when the list refuses it.
int AddListRow(CListUI* list, int row);
// Puts an unticked tick box into cell 0 of an existing row.
void AddRowTickBox(CListUI* list, int row);
// A whole row: tick box (ticked or not), then one label per text from
// column 1 on.
void AddTextRow(CListUI* list, int row, bool ticked, const char* const* texts, int count);
// A whole row without a tick box: one left-aligned label per text from
// column 0 on, for lists that only show.
void AddLabelRow(CListUI* list, int row, const char* const* texts, int count);
// The same row made from the row already at `row`, when there is one: its
// tick box and labels are kept and given the new state and texts. A refill
// that keeps its rows costs far less than one that builds them again.
void SetTextRow(CListUI* list, int row, bool ticked, const char* const* texts, int count);
// Leaves one label with `text` (copied) in the cell: the cell's label when
// it holds just one, else a new one in place of whatever it held.
// Rows and columns that do not exist are left alone.
void SetCellText(CListUI* list, int row, int column, const char* text);
// The tooltip of the cell's label (empty: none); a cell without a label is
// left alone.
void SetCellToolTip(CListUI* list, int row, int column, const char* text);
// A warning shown on one cell of a row: the cell's colours and a tooltip
// for the whole row. The cell's text stays as it is.
struct CellMark {
    unsigned textColor;
    unsigned backColor;
    const char* tooltip;
};
inline constexpr CellMark CONFLICT_MARK = {0xFFC62828, 0xFFFBE4E4, nullptr};
inline constexpr CellMark UNREACHABLE_MARK = {0xFFB26A00, 0xFFFFF3D6, nullptr};
// Marks the cell with `mark` (its tooltip replaced by `tooltip`), or puts
// it back to the plain look when `mark` is null; a reused row never keeps
// an old mark.
void SetCellMark(CListUI* list, int row, int column, const CellMark* mark, const char* tooltip);
// The row's tick box, or null.
CCheckBoxUI* RowTickBox(CListUI* list, int row);
// The row whose tick box `control` is, or -1.
int RowOfTickBox(CListUI* list, const CControlUI* control);
// The text of the cell's label; empty when it has none.
CDuiString CellText(CListUI* list, int row, int column);

bool IsAnyRowTicked(CListUI* list);
void SetAllRowTicks(CListUI* list, bool ticked);
void EnableRowTicks(CListUI* list, bool enabled);
