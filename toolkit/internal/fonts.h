#pragma once

#include <QFont>

// The toolkit's font table. Layouts register their Font elements here; a
// control keeps the index of its font. Entries are never removed, and equal
// fonts share one entry.
namespace lt::toolkit {

int RegisterFont(const QFont& font);
// The font at an index; the toolkit's default font for -1 or an unknown one.
const QFont& FontAt(int index);
// DejaVu Sans, 13 px.
const QFont& DefaultFont();

}  // namespace lt::toolkit
