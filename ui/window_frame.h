#pragma once

#include "toolkit/win_types.h"

class CPaintManagerUI;
class CWindowWnd;

namespace lt::ui {

// The part of WM_CREATE the dialogs share: the caption bit taken out of the
// style (the layout draws its own caption) and the clipping bits added.
void MakeFrameless(HWND hWnd);

// What a window does with a message it has no row for: its paint manager
// first, then the toolkit's default handling.
LRESULT DefaultWindowHandling(CWindowWnd& window, CPaintManagerUI* manager, UINT uMsg,
                              WPARAM wParam, LPARAM lParam);

// Creates a dialog as a popup of `width` x `height` over its owner, centres
// it and runs it modally. The dialog deletes itself once its window is gone;
// when its window cannot be made it is deleted here. Returns the code the
// dialog closed with, 0 when it never opened.
UINT RunModalDialog(CWindowWnd* dialog, CWindowWnd* owner, int width, int height);

}  // namespace lt::ui
