// Runs on a small file system of its own (on-small-disk names it in
// LT_SMALL_DISK): a save that does not fit must leave the old file whole.
#include <cstdlib>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include "discovery/device_record.h"
#include "site/atomic_file.h"
#include "site/site_file.h"

namespace lt::site {
namespace {

TEST(SmallDiskTest, SaveThatDoesNotFitLeavesTheOldFileIntact) {
    const char* folder = std::getenv("LT_SMALL_DISK");
    ASSERT_NE(folder, nullptr) << "run through site/tests/on-small-disk";
    const QDir disk(QString::fromLocal8Bit(folder));
    const QString path = disk.filePath("site.json");

    Site site = NewSite();
    site.devices.push_back({DEV_TYPE_NVR, "10.0.0.5", 5000, 80, "", "1.0", "admin", true});
    QString error;
    ASSERT_TRUE(SaveSiteFile(path, site, &error)) << error.toStdString();
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray before = saved.readAll();
    saved.close();

    // A site far larger than the disk.
    for (int i = 0; i < 2000; ++i) {
        site.log.push_back({QDateTime::currentDateTimeUtc(), QStringLiteral("Added"),
                            QStringLiteral("10.0.%1.%2").arg(i / 250).arg(i % 250 + 1),
                            QString(64, u'x')});
    }
    ASSERT_GT(SiteToJson(site).size(), 256 * 1024);
    EXPECT_FALSE(SaveSiteFile(path, site, &error));
    EXPECT_TRUE(error.contains(path)) << error.toStdString();

    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), before);
    EXPECT_EQ(LoadSiteFile(path).problem, SiteProblem::None);
    // No half-written file is left beside it.
    EXPECT_EQ(disk.entryList(QDir::Files | QDir::Hidden), QStringList{"site.json"});
}

}  // namespace
}  // namespace lt::site
