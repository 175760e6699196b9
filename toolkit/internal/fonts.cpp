/*
 * Stores fonts in one process-wide list and hands out int indices, found by linear search in
 * RegisterFont and turned back into references by FontAt.
 */
#include "toolkit/internal/fonts.h"

#include <deque>

namespace lt::toolkit {
namespace {

// A deque keeps references to entries valid while it grows.
std::deque<QFont>& Table() {
    static std::deque<QFont> table;
    return table;
}

}  // namespace

int RegisterFont(const QFont& font) {
    auto& table = Table();
    for (size_t i = 0; i < table.size(); ++i) {
        if (table[i] == font)
            return static_cast<int>(i);
    }
    table.push_back(font);
    return static_cast<int>(table.size() - 1);
}

const QFont& FontAt(int index) {
    auto& table = Table();
    if (index < 0 || static_cast<size_t>(index) >= table.size())
        return DefaultFont();
    return table[static_cast<size_t>(index)];
}

const QFont& DefaultFont() {
    // Built on first use and kept until the process ends, so the reference FontAt returns as its
    // fallback stays valid.
    static const QFont font = [] {
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPixelSize(13);
        f.setHintingPreference(QFont::PreferNoHinting);
        return f;
    }();
    return font;
}

}  // namespace lt::toolkit
