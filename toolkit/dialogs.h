#pragma once

#include <functional>

#include "toolkit/ui_string.h"
#include "toolkit/win_types.h"

// A modal message box owned by `owner` (may be null); MB_OK, MB_OKCANCEL,
// MB_YESNO with an MB_ICON* kind. Returns IDOK, IDCANCEL, IDYES or IDNO
// (Escape: IDCANCEL, IDNO, or IDOK for a box with OK alone). Return gives
// the first button, or the second with MB_DEFBUTTON2. Drawn as the
// skin's dialogs are, with a title bar (object name "titlebar") of
// DIALOG_TITLE_HEIGHT that holds the caption and drags the box.
int MessageBoxA(HWND owner, LPCTSTR text, LPCTSTR caption, UINT type);

// The height of the title bar of every dialog and message box.
inline constexpr int DIALOG_TITLE_HEIGHT = 32;

// The open-file dialog. `filter` is a list of description|patterns pairs
// ending in "||", as " All Files (*.*)|*.*|Upgrade Files(*.tar)|*.tar||";
// "*.*" matches every file. `path` on entry, when not empty, is a file the
// dialog starts at: in its folder, with the first filter for its kind
// chosen (not one for every file). True with the chosen full path; false when the user cancels.
[[nodiscard]] bool ShowOpenFileDialog(HWND owner, LPCTSTR filter, CDuiString& path);

// The save-file dialog, with the same filter form; `path` holds the
// proposed name on entry. It asks before replacing an existing file. True
// with the chosen full path; false when the user cancels.
bool ShowSaveFileDialog(HWND owner, LPCTSTR filter, CDuiString& path);

// The filter list in the native dialog's form: "All Files (*);;Upgrade
// Files (*.tar)".
CDuiString FileDialogFilterToQt(LPCTSTR filter);

// Tests replace the dialogs; an empty function restores the real ones.
using MessageBoxHook =
    std::function<int(HWND owner, const CDuiString& text, const CDuiString& caption, UINT type)>;
using OpenFileDialogHook =
    std::function<bool(HWND owner, const CDuiString& filter, CDuiString& path)>;
void SetMessageBoxHook(MessageBoxHook hook);
const MessageBoxHook& MessageBoxHookNow();
void SetOpenFileDialogHook(OpenFileDialogHook hook);
// The save dialog's hook has the open dialog's form.
void SetSaveFileDialogHook(OpenFileDialogHook hook);
