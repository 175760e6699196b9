#pragma once

// The installer's choices that the window keeps between runs, in a settings
// file of the user's (QSettings, INI form, under the XDG config folder):
// where the window was, the last firmware file's folder, the last site
// opened, and each list's sort, filter and column widths. Values read back
// are checked: a setting out of range is left out, never trusted.

#include <optional>
#include <string>
#include <vector>

#include <QRect>
#include <QString>

#include "app/list_find.h"

namespace lt::app {

struct ListViewSettings {
    lt::lists::SortState sort;
    std::string filter;
    // One per header column, 0 for a column left at the layout's width.
    std::vector<int> columnWidths;
    // Optional columns shown (by their header's index).
    std::vector<int> shownColumns;

    bool operator==(const ListViewSettings&) const = default;
};

struct ViewSettings {
    std::optional<QRect> window;
    // The firmware file chosen last: the open dialog starts in its folder,
    // with the filter of its kind.
    QString firmwareFile;
    QString lastSite;
    ListViewSettings search;
    ListViewSettings devices;
    // How many devices a batch upgrades at once (the "At once" field).
    std::optional<int> batchSize;

    bool operator==(const ViewSettings&) const = default;
};

// The file the program keeps them in: lan-trevisk/lan-trevisk.conf in the
// XDG config folder ($XDG_CONFIG_HOME, else ~/.config).
QString DefaultViewSettingsFile();

// What `file` holds for lists of `searchColumns` and `deviceColumns` header
// columns; what is missing or out of range keeps its default.
ViewSettings LoadViewSettings(const QString& file, int searchColumns, int deviceColumns);
// False when the file could not be written.
[[nodiscard]] bool SaveViewSettings(const QString& file, const ViewSettings& settings);

// The longest filter kept, and the widths a column may take.
inline constexpr int MAX_KEPT_FILTER = 256;
inline constexpr int MIN_COLUMN_WIDTH = 24;
inline constexpr int MAX_COLUMN_WIDTH = 2000;

}  // namespace lt::app
