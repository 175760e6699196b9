#pragma once

#include <QColor>

#include "toolkit/win_types.h"

// Parsing of layout attribute values and colour conversions.
namespace lt::toolkit {

// "#AARRGGBB", "#RRGGBB" (opaque) or "0xAARRGGBB"; false when malformed.
bool ParseColor(const char* text, DWORD& out);
// Sizes, positions and paddings read from a layout lie within
// ±MAX_LAYOUT_VALUE, so no sum of a few of them can overflow.
inline constexpr int MAX_LAYOUT_VALUE = 99999;

// "l,t,r,b"; missing parts are 0; each part clamped to ±MAX_LAYOUT_VALUE.
RECT ParseRect(const char* text);
// "cx,cy", clamped as ParseRect.
SIZE ParseSize(const char* text);
bool ParseBool(const char* text);
// A number, clamped to the range of int.
int ParseInt(const char* text);
// A size or distance, clamped to ±MAX_LAYOUT_VALUE.
int ParseLength(const char* text);
bool Equals(const char* a, const char* b);

// Background colours: an alpha of 0 is not painted (invalid QColor).
QColor FillColor(DWORD argb);
// Text and border colours: an alpha of 0 counts as opaque.
QColor InkColor(DWORD argb);

// Default look.
inline constexpr DWORD DEFAULT_TEXT_COLOR = 0xFF1F2933;
inline constexpr DWORD DEFAULT_DISABLED_TEXT_COLOR = 0xFF9AA5B1;
inline constexpr DWORD ACCENT_COLOR = 0xFF2F6FED;
inline constexpr DWORD EDIT_BORDER_COLOR = 0xFFC5CCD6;
inline constexpr DWORD HEADER_SEPARATOR_COLOR = 0xFFD9DEE5;

}  // namespace lt::toolkit
