#pragma once

#include "toolkit/win_types.h"

class CPaintManagerUI;
class CWindowWnd;

// The part of WM_CREATE every window of the program shares: the caption bit
// taken out of the style (the window draws its own caption and border) and
// the clipping bits added.
void MakeFrameless(HWND hWnd);

// What a window does with a message it has no row for: its paint manager
// first, then the toolkit's default handling.
LRESULT DefaultWindowHandling(CWindowWnd& window, CPaintManagerUI* manager, UINT uMsg,
                              WPARAM wParam, LPARAM lParam);
