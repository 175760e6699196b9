#pragma once

// The search list and the device list of the main window: what their rows
// show, and the tick handling that involves the window's devices. The row
// machinery itself is ui/list_rows.h. Rows match search results and devices
// by position alone. UI thread only.

#include "ui/list_rows.h"

class CMainSearchWnd;

// A press on a row's own tick box, which is about to change its state: the
// device's m_ticked follows (so that a refill keeps it), and unticking
// unticks the header box, as for a toggle of the current row.
void OnRowTickBoxClicked(CMainSearchWnd& window, CListUI* list, CCheckBoxUI* headerBox, int row);

// Inverts the tick of the list's current row; for the device list the
// device's m_ticked follows. Unticking a row unticks the header box.
void ToggleSelectedRowTick(CMainSearchWnd& window, CListUI* list, CCheckBoxUI* headerBox);
// True when one of the first m_resultCount search rows is ticked.
bool IsAnySearchResultTicked(const CMainSearchWnd& window);

void FillSearchList(CMainSearchWnd& window);
void FillDeviceList(CMainSearchWnd& window);
