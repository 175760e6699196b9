#include "app/view_settings.h"

#include <QSettings>
#include <QStandardPaths>

namespace lt::app {
namespace {

constexpr int MIN_WINDOW_SIDE = 200;
constexpr int MAX_WINDOW_SIDE = 20000;
constexpr int MAX_BATCH_SIZE = 256;

void LoadList(QSettings& settings, const char* group, int columns, ListViewSettings& list) {
    settings.beginGroup(QLatin1String(group));
    bool ok = false;
    const int column = settings.value(QStringLiteral("sortColumn")).toInt(&ok);
    // Column 0 is the tick box: it never sorts.
    if (ok && column >= 1 && column < columns) {
        list.sort.column = column;
        list.sort.descending = settings.value(QStringLiteral("sortDescending")).toBool();
    }
    const QString filter = settings.value(QStringLiteral("filter")).toString();
    if (filter.size() <= MAX_KEPT_FILTER) {
        list.filter = filter.toStdString();
    }
    const QStringList widths = settings.value(QStringLiteral("columnWidths")).toStringList();
    if (widths.size() == columns) {
        std::vector<int> kept;
        for (const QString& text : widths) {
            const int width = text.toInt(&ok);
            if (!ok || (width != 0 && (width < MIN_COLUMN_WIDTH || width > MAX_COLUMN_WIDTH))) {
                kept.clear();
                break;
            }
            kept.push_back(width);
        }
        list.columnWidths = kept;
    }
    for (const QString& text : settings.value(QStringLiteral("shownColumns")).toStringList()) {
        const int shown = text.toInt(&ok);
        if (ok && shown >= 1 && shown < columns) {
            list.shownColumns.push_back(shown);
        }
    }
    settings.endGroup();
}

void SaveList(QSettings& settings, const char* group, const ListViewSettings& list) {
    settings.beginGroup(QLatin1String(group));
    settings.setValue(QStringLiteral("sortColumn"), list.sort.column);
    settings.setValue(QStringLiteral("sortDescending"), list.sort.descending);
    settings.setValue(QStringLiteral("filter"), QString::fromStdString(list.filter));
    QStringList widths;
    for (int width : list.columnWidths) {
        widths << QString::number(width);
    }
    settings.setValue(QStringLiteral("columnWidths"), widths);
    QStringList shown;
    for (int column : list.shownColumns) {
        shown << QString::number(column);
    }
    settings.setValue(QStringLiteral("shownColumns"), shown);
    settings.endGroup();
}

}  // namespace

QString DefaultViewSettingsFile() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/lan-trevisk/lan-trevisk.conf");
}

ViewSettings LoadViewSettings(const QString& file, int searchColumns, int deviceColumns) {
    ViewSettings loaded;
    QSettings settings(file, QSettings::IniFormat);
    const QRect window = settings.value(QStringLiteral("window/geometry")).toRect();
    if (window.width() >= MIN_WINDOW_SIDE && window.height() >= MIN_WINDOW_SIDE &&
        window.width() <= MAX_WINDOW_SIDE && window.height() <= MAX_WINDOW_SIDE &&
        std::abs(window.x()) <= MAX_WINDOW_SIDE && std::abs(window.y()) <= MAX_WINDOW_SIDE) {
        loaded.window = window;
    }
    loaded.firmwareFile = settings.value(QStringLiteral("firmware/lastFile")).toString();
    loaded.lastSite = settings.value(QStringLiteral("site/last")).toString();
    bool ok = false;
    const int batch = settings.value(QStringLiteral("upgrade/batchSize")).toInt(&ok);
    if (ok && batch >= 1 && batch <= MAX_BATCH_SIZE) {
        loaded.batchSize = batch;
    }
    LoadList(settings, "searchList", searchColumns, loaded.search);
    LoadList(settings, "deviceList", deviceColumns, loaded.devices);
    return loaded;
}

bool SaveViewSettings(const QString& file, const ViewSettings& saved) {
    QSettings settings(file, QSettings::IniFormat);
    if (saved.window) {
        settings.setValue(QStringLiteral("window/geometry"), *saved.window);
    }
    settings.setValue(QStringLiteral("firmware/lastFile"), saved.firmwareFile);
    settings.setValue(QStringLiteral("site/last"), saved.lastSite);
    if (saved.batchSize) {
        settings.setValue(QStringLiteral("upgrade/batchSize"), *saved.batchSize);
    }
    SaveList(settings, "searchList", saved.search);
    SaveList(settings, "deviceList", saved.devices);
    settings.sync();
    return settings.status() == QSettings::NoError;
}

}  // namespace lt::app
