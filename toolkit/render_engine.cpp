/*
 * Turns image description strings into painting on a QPainter, with plain and gradient fills
 * beside it. A description is parsed into a TImageDesc, its file is loaded through GetImage, and
 * the target and source rectangles are worked out before DrawImage paints up to nine cells. Two
 * process-wide maps keep the work from being repeated: one holds decoded images by file name, the
 * other parsed descriptions by their full text. Both are read and filled without a lock, so the
 * drawing calls belong on one thread.
 */
#include "toolkit/render_engine.h"

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstring>

#include <string>
#include <unordered_map>

#include "toolkit/internal/attributes.h"
#include "toolkit/internal/resources.h"

using namespace lt::toolkit;

namespace {

// Reads the next key='value' pair; false at the end.
bool NextPair(const char*& p, std::string& key, std::string& value) {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
        ++p;
    if (!*p)
        return false;
    const char* keyStart = p;
    // A key ends at '=' or a space, so "corner = '4,4,4,4'" reads the same as the form without
    // spaces.
    while (*p && *p != '=' && *p != ' ')
        ++p;
    key.assign(keyStart, p);
    while (*p == ' ')
        ++p;
    if (*p != '=')
        return false;
    ++p;
    while (*p == ' ')
        ++p;
    char quote = *p;
    // The value must be quoted, and it ends at the same kind of quote, so the other kind may stand
    // inside it. An unquoted value ends the parsing, but pairs read before it stay applied.
    if (quote != '\'' && quote != '"')
        return false;
    ++p;
    const char* valueStart = p;
    while (*p && *p != quote)
        ++p;
    value.assign(valueStart, p);
    // Without a closing quote the value runs to the end of the text and still counts as a pair;
    // stepping further would pass the terminator.
    if (*p)
        ++p;
    return true;
}

// Writes over what `desc` already holds, so a later pair wins over an earlier one and keys not
// named in the text keep their value. Unknown keys are skipped.
void ApplyPairs(const char* text, TImageDesc& desc) {
    std::string key;
    std::string value;
    const char* p = text;
    while (NextPair(p, key, value)) {
        if (key == "file" || key == "res") {
            desc.file = value;
        } else if (key == "dest") {
            desc.dest = ParseRect(value.c_str());
            desc.hasDest = true;
        } else if (key == "source") {
            desc.source = ParseRect(value.c_str());
            desc.hasSource = true;
        } else if (key == "corner") {
            desc.corner = ParseRect(value.c_str());
        } else if (key == "fade") {
            desc.fade = ParseInt(value.c_str());
        }
    }
}

struct ImageCache {
    std::unordered_map<std::string, QImage> images;
    std::unordered_map<std::string, TImageDesc> descriptions;
};

ImageCache& Cache() {
    static ImageCache cache;
    return cache;
}

QRect ToQRect(const RECT& rc) {
    return QRect(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
}

}  // namespace

// Text without '=' is taken whole as the file name. `out` is reset first, so nothing of an earlier
// parse survives, and fade ends within 0 to 255: 300 becomes 255 and -5 becomes 0.
bool CRenderEngine::ParseImageDescription(LPCTSTR description, TImageDesc& out) {
    out = TImageDesc();
    if (!description || !*description)
        return false;
    if (std::strchr(description, '=') == nullptr)
        out.file = description;
    else
        ApplyPairs(description, out);
    if (out.fade < 0)
        out.fade = 0;
    if (out.fade > 255)
        out.fade = 255;
    return !out.file.empty();
}

const QImage* CRenderEngine::GetImage(LPCTSTR file) {
    if (!file || !*file)
        return nullptr;
    ImageCache& cache = Cache();
    auto it = cache.images.find(file);
    if (it == cache.images.end()) {
        QImage image;
        QByteArray data;
        // A file that is missing or does not decode is stored as a null image, so later calls
        // return null without trying to load it again until ClearImageCache.
        if (LoadResource(file, data))
            image.loadFromData(data);
        // Premultiplied ARGB is a format QPainter blends quickly, so the conversion is paid once
        // here and not at each draw.
        if (!image.isNull())
            image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        it = cache.images.emplace(file, std::move(image)).first;
    }
    // The address stays good while other images are added, because unordered_map does not move its
    // elements when it grows. It ends with ClearImageCache.
    return it->second.isNull() ? nullptr : &it->second;
}

// Parsed descriptions stay, since they depend on their text alone and not on the resources.
void CRenderEngine::ClearImageCache() {
    Cache().images.clear();
}

bool CRenderEngine::DrawImageString(HDC hDC, CPaintManagerUI*, const RECT& rcItem,
                                    const RECT& rcPaint, LPCTSTR image, LPCTSTR modify) {
    if (!hDC || !image || !*image)
        return false;
    TImageDesc modified;
    const TImageDesc* found = nullptr;
    ImageCache& cache = Cache();
    if (modify && *modify) {
        if (!ParseImageDescription(image, modified))
            return false;
        // The overrides go into a local copy, so the cached description that other controls share
        // is not changed.
        ApplyPairs(modify, modified);
        found = &modified;
    } else {
        auto it = cache.descriptions.find(image);
        if (it == cache.descriptions.end()) {
            TImageDesc parsed;
            // A description that does not parse is remembered as it came
            // out: without a file it draws nothing, and is not parsed again.
            static_cast<void>(ParseImageDescription(image, parsed));
            it = cache.descriptions.emplace(image, std::move(parsed)).first;
        }
        found = &it->second;
    }
    const TImageDesc& desc = *found;
    if (desc.file.empty())
        return false;
    const QImage* picture = GetImage(desc.file.c_str());
    if (!picture)
        return false;

    RECT dest = rcItem;
    // Moves dest from item to painter coordinates and cuts it at the item's right and bottom. With
    // an item of 10,20,110,60, a dest of 0,0,200,16 becomes 10,20,110,36.
    if (desc.hasDest && !IsRectEmpty(desc.dest)) {
        dest.left = rcItem.left + desc.dest.left;
        dest.top = rcItem.top + desc.dest.top;
        dest.right = rcItem.left + desc.dest.right;
        dest.bottom = rcItem.top + desc.dest.bottom;
        if (dest.right > rcItem.right)
            dest.right = rcItem.right;
        if (dest.bottom > rcItem.bottom)
            dest.bottom = rcItem.bottom;
    }
    if (IsRectEmpty(dest))
        return false;
    RECT source{0, 0, picture->width(), picture->height()};
    if (desc.hasSource && !IsRectEmpty(desc.source))
        source = desc.source;

    // A target wholly inside the paint area needs no clip, which spares the save and restore of
    // the painter's state.
    const bool inside = dest.left >= rcPaint.left && dest.top >= rcPaint.top &&
                        dest.right <= rcPaint.right && dest.bottom <= rcPaint.bottom;
    if (!inside) {
        hDC->save();
        hDC->setClipRect(ToQRect(rcPaint), Qt::IntersectClip);
    }
    DrawImage(hDC, *picture, dest, source, desc.corner, desc.fade);
    if (!inside)
        hDC->restore();
    return true;
}

void CRenderEngine::DrawImage(HDC hDC, const QImage& image, const RECT& dest, const RECT& source,
                              const RECT& corner, int fade) {
    if (fade <= 0)
        return;
    hDC->setRenderHint(QPainter::SmoothPixmapTransform, true);
    const qreal opacity = hDC->opacity();
    // Fade multiplies the opacity already set on the painter: 128 on an opacity of 0.5 draws at
    // about 0.25.
    if (fade < 255)
        hDC->setOpacity(opacity * fade / 255.0);

    // Each of the nine parts: the source cell goes to the target cell; the
    // borders are clamped so they never overlap in a small target.
    const int sx[4] = {source.left, source.left + corner.left, source.right - corner.right,
                       source.right};
    const int sy[4] = {source.top, source.top + corner.top, source.bottom - corner.bottom,
                       source.bottom};
    int left = corner.left;
    int right = corner.right;
    int top = corner.top;
    int bottom = corner.bottom;
    const int width = dest.right - dest.left;
    const int height = dest.bottom - dest.top;
    // Borders too wide for the target share its width in proportion. With left 10, right 30 and a
    // width of 20, left becomes 20 * 10 / 40 = 5 and right takes the remaining 15, so rounding
    // leaves no gap.
    if (left + right > width) {
        left = width * corner.left / std::max(1L, static_cast<long>(corner.left + corner.right));
        right = width - left;
    }
    if (top + bottom > height) {
        top = height * corner.top / std::max(1L, static_cast<long>(corner.top + corner.bottom));
        bottom = height - top;
    }
    const int dx[4] = {dest.left, dest.left + left, dest.right - right, dest.right};
    const int dy[4] = {dest.top, dest.top + top, dest.bottom - bottom, dest.bottom};
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            QRect target(dx[col], dy[row], dx[col + 1] - dx[col], dy[row + 1] - dy[row]);
            QRect from(sx[col], sy[row], sx[col + 1] - sx[col], sy[row + 1] - sy[row]);
            // Without corners only the middle cell has an area, so the whole source is drawn in
            // one call. Borders that use up the source or the target leave an empty middle, which
            // is skipped.
            if (target.isEmpty() || from.isEmpty())
                continue;
            hDC->drawImage(target, image, from);
        }
    }
    if (fade < 255)
        hDC->setOpacity(opacity);
}

void CRenderEngine::DrawColor(HDC hDC, const RECT& rc, DWORD color) {
    QColor fill = FillColor(color);
    if (fill.isValid() && !IsRectEmpty(rc))
        hDC->fillRect(ToQRect(rc), fill);
}

// The top colour decides whether anything is drawn. When only the bottom one is invalid, the area
// is filled evenly with the top colour.
void CRenderEngine::DrawGradient(HDC hDC, const RECT& rc, DWORD top, DWORD bottom) {
    QColor from = FillColor(top);
    QColor to = FillColor(bottom);
    if (!from.isValid() || IsRectEmpty(rc))
        return;
    if (!to.isValid()) {
        DrawColor(hDC, rc, top);
        return;
    }
    QLinearGradient gradient(0, rc.top, 0, rc.bottom);
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    hDC->fillRect(ToQRect(rc), gradient);
}
