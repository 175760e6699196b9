// The settings file of the window's remembered choices: what is written
// comes back, and what a damaged or hand-edited file holds out of range is
// left out.

#include "app/view_settings.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lt::app {
namespace {

constexpr int SEARCH_COLUMNS = 6;
constexpr int DEVICE_COLUMNS = 10;

TEST(ViewSettings, WhatIsSavedComesBack) {
    QTemporaryDir dir;
    const QString file = dir.filePath("deep/lan-trevisk.conf");
    ViewSettings saved;
    saved.window = QRect(40, 30, 1100, 720);
    saved.firmwareFile = "/srv/firmware/IPC_V2.1.0.img";
    saved.lastSite = "/home/me/sites/warehouse.json";
    saved.search = {{2, true}, "ipc v2", {44, 120, 0, 220, 120, 0}, {}};
    saved.devices = {{5, false}, "", {}, {7, 9}};
    saved.batchSize = 16;
    ASSERT_TRUE(SaveViewSettings(file, saved));
    EXPECT_EQ(LoadViewSettings(file, SEARCH_COLUMNS, DEVICE_COLUMNS), saved);
    EXPECT_EQ(LoadViewSettings(dir.filePath("none.conf"), SEARCH_COLUMNS, DEVICE_COLUMNS),
              ViewSettings{})
        << "no file: every default";
}

TEST(ViewSettings, ValuesOutOfRangeAreLeftOut) {
    struct {
        const char* name;
        const char* lines;
        ViewSettings expected;
    } cases[] = {
        {"the tick box column never sorts",
         "[deviceList]\nsortColumn=0\nsortDescending=true\n",
         {}},
        {"a column the list lacks", "[deviceList]\nsortColumn=10\n", {}},
        {"widths for another header", "[searchList]\ncolumnWidths=44, 120\n", {}},
        {"a width too small", "[searchList]\ncolumnWidths=44, 3, 0, 220, 120, 0\n", {}},
        {"a window too small", "[window]\ngeometry=@Rect(0 0 20 20)\n", {}},
        {"a batch size too large", "[upgrade]\nbatchSize=100000\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString file = dir.filePath("lan-trevisk.conf");
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(c.lines);
        out.close();
        EXPECT_EQ(LoadViewSettings(file, SEARCH_COLUMNS, DEVICE_COLUMNS), c.expected);
    }
}

TEST(ViewSettings, OnlyOptionalColumnsTheListHasAreShown) {
    QTemporaryDir dir;
    const QString file = dir.filePath("lan-trevisk.conf");
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("[deviceList]\nshownColumns=7, 12, x, 0\n");
    out.close();
    EXPECT_EQ(LoadViewSettings(file, SEARCH_COLUMNS, DEVICE_COLUMNS).devices.shownColumns,
              std::vector<int>{7});
}

}  // namespace
}  // namespace lt::app
