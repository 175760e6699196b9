#pragma once

#include "toolkit/ui_string.h"
#include "toolkit/win_types.h"

class CPaintManagerUI;
class QImage;

// An image description: "x.png" or "file='x.png' dest='l,t,r,b'
// source='l,t,r,b' corner='l,t,r,b' fade='255'".
struct TImageDesc {
    CDuiString file;
    RECT dest;    // relative to the item's top-left; empty: the whole item
    RECT source;  // empty: the whole image
    RECT corner;  // nine-grid borders kept unscaled
    int fade = 255;
    bool hasDest = false;
    bool hasSource = false;
};

class CRenderEngine {
public:
    // Parses a description; false for an empty one or one without a file.
    [[nodiscard]] static bool ParseImageDescription(LPCTSTR description, TImageDesc& out);
    // An image of the skin, loaded once and kept; null when it is missing.
    static const QImage* GetImage(LPCTSTR file);
    // Forgets the loaded images (after the resources changed).
    static void ClearImageCache();

    // Draws the described image into `rcItem`, clipped to `rcPaint`. A
    // corner gives nine-grid scaling: the borders of the source keep their
    // size, the edges stretch along one axis, the middle along both.
    // `modify` holds extra key='value' pairs that override the description.
    // False when nothing could be drawn (missing image, empty target).
    static bool DrawImageString(HDC hDC, CPaintManagerUI* manager, const RECT& rcItem,
                                const RECT& rcPaint, LPCTSTR image, LPCTSTR modify = nullptr);
    static void DrawImage(HDC hDC, const QImage& image, const RECT& dest, const RECT& source,
                          const RECT& corner, int fade);
    // ARGB colours; an alpha of 0 fills nothing.
    static void DrawColor(HDC hDC, const RECT& rc, DWORD color);
    static void DrawGradient(HDC hDC, const RECT& rc, DWORD top, DWORD bottom);
};
