#pragma once

// The checks the network dialogs make on their edits.

#include <string>

#include "toolkit/edit.h"

namespace lt::ui {

inline constexpr DWORD EDIT_PASSED_BORDER = 0x004DA333;
inline constexpr DWORD EDIT_FAILED_BORDER = 0xFFFF0000;

// The edit's text; empty for no edit.
std::string EditText(const CEditUI* edit);
void SetEditText(CEditUI* edit, std::string_view text);
// The border that says whether the edit's value passed its check.
void MarkEditBorder(CEditUI* edit, bool passed);
// The canonical form of an address edit's text, or false; the edit keeps
// what was typed.
bool CanonicalAddress(const CEditUI* edit, char (&out)[16]);

}  // namespace lt::ui
