/*
 * Turns DT_* style bits into Qt alignment flags and draws the text, and edits those bits from
 * words in skin attributes. The two functions agree that vertical alignment needs a single line,
 * which is why the words for it also set DT_SINGLELINE.
 */
#include "toolkit/internal/text_painter.h"

#include <cstring>

#include <QFontMetrics>
#include <QPainter>

namespace lt::toolkit {

void DrawFormattedText(HDC hDC, const RECT& rc, const std::string& text, const QFont& font,
                       const QColor& color, UINT style) {
    if (text.empty() || rc.right <= rc.left || rc.bottom <= rc.top)
        return;
    QRect box(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
    int flags = 0;
    if (style & DT_CENTER)
        flags |= Qt::AlignHCenter;
    else if (style & DT_RIGHT)
        flags |= Qt::AlignRight;
    else
        flags |= Qt::AlignLeft;
    // Text wraps only with DT_WORDBREAK set and DT_SINGLELINE clear; with both or neither it is
    // one line.
    const bool single = (style & DT_SINGLELINE) != 0 || (style & DT_WORDBREAK) == 0;
    if (single && (style & DT_VCENTER))
        flags |= Qt::AlignVCenter;
    else if (single && (style & DT_BOTTOM))
        flags |= Qt::AlignBottom;
    else
        flags |= Qt::AlignTop;
    QString content = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    QFontMetrics metrics(font);
    if (single) {
        flags |= Qt::TextSingleLine;
        // The text is shortened beforehand, since drawText adds no ellipsis itself.
        if (style & DT_END_ELLIPSIS)
            content = metrics.elidedText(content, Qt::ElideRight, box.width());
    } else {
        flags |= Qt::TextWordWrap;
    }
    hDC->setFont(font);
    hDC->setPen(color);
    hDC->drawText(box, flags, content);
}

// Words apply in order, so a later one overrides an earlier one on the same axis; unknown words
// change nothing. For example, "right,vcenter" on DT_CENTER gives DT_RIGHT, DT_VCENTER and
// DT_SINGLELINE.
UINT ApplyAlignWords(UINT style, const char* words) {
    if (!words)
        return style;
    std::string all(words);
    for (char& c : all) {
        if (c == ',' || c == '|')
            c = ' ';
    }
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find(' ', start);
        if (end == std::string::npos)
            end = all.size();
        std::string word = all.substr(start, end - start);
        if (word == "left") {
            style &= ~(DT_CENTER | DT_RIGHT);
        } else if (word == "center") {
            style = (style & ~DT_RIGHT) | DT_CENTER;
        } else if (word == "right") {
            style = (style & ~DT_CENTER) | DT_RIGHT;
        } else if (word == "top") {
            style &= ~(DT_VCENTER | DT_BOTTOM);
        } else if (word == "vcenter") {
            // DT_SINGLELINE outranks DT_WORDBREAK when drawing, so this word also ends wrapping.
            style = (style & ~DT_BOTTOM) | DT_VCENTER | DT_SINGLELINE;
        } else if (word == "bottom") {
            style = (style & ~DT_VCENTER) | DT_BOTTOM | DT_SINGLELINE;
        }
        start = end + 1;
    }
    return style;
}

}  // namespace lt::toolkit
