#pragma once

#include <QColor>
#include <QFont>

#include <string>

#include "toolkit/win_types.h"

namespace lt::toolkit {

// Draws text into a rectangle with DT_* flags: horizontal and vertical
// alignment, single line or word wrap, end ellipsis. DT_VCENTER and
// DT_BOTTOM apply to single lines, as with the platform's text drawing.
void DrawFormattedText(HDC hDC, const RECT& rc, const std::string& text, const QFont& font,
                       const QColor& color, UINT style);
// Sets the alignment bits named by words ("left", "center", "right", "top",
// "vcenter", "bottom") separated by spaces, commas or '|'.
UINT ApplyAlignWords(UINT style, const char* words);

}  // namespace lt::toolkit
