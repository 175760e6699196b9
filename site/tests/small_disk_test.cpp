// Runs on a small file system of its own (on-small-disk names it in
// LT_SMALL_DISK), in a mount namespace of its own: a save that does not fit,
// or whose file cannot be replaced, must leave the old file whole.
#include <sys/mount.h>

#include <cstdlib>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include "discovery/device_record.h"
#include "site/atomic_file.h"
#include "site/device_csv.h"
#include "site/site_file.h"

namespace lt::site {
namespace {

class SmallDiskTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* folder = std::getenv("LT_SMALL_DISK");
        ASSERT_NE(folder, nullptr) << "run through site/tests/on-small-disk";
        m_disk.setPath(QString::fromLocal8Bit(folder));
        for (const QString& name : m_disk.entryList(QDir::Files | QDir::Hidden)) {
            m_disk.remove(name);
        }
    }

    QString PathOf(const QString& name) const { return m_disk.filePath(name); }

    static QByteArray ContentsOf(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Takes every free block of the disk, so that the next write of even a
    // few bytes meets a full disk.
    void FillTheDisk() {
        QFile filler(PathOf(QStringLiteral("filler")));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'f');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        filler.close();
        QFile last(PathOf(QStringLiteral("filler-bytes")));
        ASSERT_TRUE(last.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        while (last.write("b", 1) == 1) {
        }
    }

    // The folder holds exactly these files (besides the filler): no
    // half-written file is left beside them.
    void ExpectOnlyFiles(QStringList names) const {
        QStringList found = m_disk.entryList(QDir::Files | QDir::Hidden);
        found.removeAll(QStringLiteral("filler"));
        found.removeAll(QStringLiteral("filler-bytes"));
        names.sort();
        found.sort();
        EXPECT_EQ(found, names);
    }

    static Site SmallSite() {
        Site site = NewSite();
        site.devices.push_back({DEV_TYPE_NVR, "10.0.0.5", 5000, 80, "", "1.0", "admin", true});
        return site;
    }

    QDir m_disk;
};

TEST_F(SmallDiskTest, SaveThatDoesNotFitLeavesTheOldFileIntact) {
    const QString path = PathOf(QStringLiteral("site.json"));
    Site site = SmallSite();
    QString error;
    ASSERT_TRUE(SaveSiteFile(path, site, &error)) << error.toStdString();
    const QByteArray before = ContentsOf(path);

    // A site far larger than the disk.
    for (int i = 0; i < 2000; ++i) {
        site.devices.push_back({DEV_TYPE_IPC,
                                QStringLiteral("10.0.%1.%2").arg(i / 250).arg(i % 250 + 1)
                                    .toStdString(),
                                5000, 80, "00:11:22:33:44:55", "V1.2.3 build 230101", "admin",
                                false});
    }
    ASSERT_GT(SiteToJson(site).size(), 256 * 1024);
    EXPECT_FALSE(SaveSiteFile(path, site, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("no space left on ") + path)) << error.toStdString();

    EXPECT_EQ(ContentsOf(path), before);
    EXPECT_EQ(LoadSiteFile(path).problem, SiteProblem::None);
    ExpectOnlyFiles({QStringLiteral("site.json")});
}

// A save smaller than Qt's write buffer meets the full disk only when the
// buffer is flushed, after every write() has succeeded.
TEST_F(SmallDiskTest, SmallSaveOntoAFullDiskFailsAndKeepsTheOldFile) {
    const QString path = PathOf(QStringLiteral("site.json"));
    Site site = SmallSite();
    QString error;
    ASSERT_TRUE(SaveSiteFile(path, site, &error)) << error.toStdString();
    const QByteArray before = ContentsOf(path);
    FillTheDisk();

    site.devices.push_back({DEV_TYPE_IPC, "10.0.0.6", 5000, 80, "", "2.0", "admin", false});
    EXPECT_FALSE(SaveSiteFile(path, site, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("no space left on ") + path)) << error.toStdString();
    EXPECT_EQ(ContentsOf(path), before);
    EXPECT_EQ(LoadSiteFile(path).problem, SiteProblem::None);
    ExpectOnlyFiles({QStringLiteral("site.json")});
}

TEST_F(SmallDiskTest, SmallSaveOfANewFileOntoAFullDiskFailsAndLeavesNoFile) {
    const QString path = PathOf(QStringLiteral("new-site.json"));
    FillTheDisk();
    const QByteArray bytes(9 * 1024, 'x');
    QString error;
    EXPECT_FALSE(WriteFileAtomically(path, bytes, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("no space left on ") + path)) << error.toStdString();
    EXPECT_FALSE(QFile::exists(path));
    ExpectOnlyFiles({});
}

TEST_F(SmallDiskTest, CsvExportOverAnExistingFileOntoAFullDiskKeepsTheOldFile) {
    const QString path = PathOf(QStringLiteral("devices.csv"));
    std::vector<DeviceListRow> rows{{SmallSite().devices.front(), "Online", ""}};
    QString error;
    ASSERT_TRUE(WriteFileAtomically(path, DeviceListCsv(rows), &error)) << error.toStdString();
    const QByteArray before = ContentsOf(path);
    FillTheDisk();

    rows.push_back({{DEV_TYPE_DVR, "10.0.0.7", 5000, 80, "", "3.0", "admin", false}, "", ""});
    EXPECT_FALSE(WriteFileAtomically(path, DeviceListCsv(rows), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("no space left on ") + path)) << error.toStdString();
    EXPECT_EQ(ContentsOf(path), before);
    ExpectOnlyFiles({QStringLiteral("devices.csv")});
}

// A site file that is a mount point of its own (a single file bound into a
// container) takes every byte, and only the last step, the rename over it,
// is refused. The new site has the old one's size, so nothing but that
// step's result tells the save failed.
TEST_F(SmallDiskTest, ASaveWhoseFileCannotBeReplacedFailsAndKeepsTheOldFile) {
    const QString path = PathOf(QStringLiteral("site.json"));
    Site site = SmallSite();
    QString error;
    ASSERT_TRUE(SaveSiteFile(path, site, &error)) << error.toStdString();
    const QByteArray before = ContentsOf(path);
    const QByteArray file = path.toLocal8Bit();
    ASSERT_EQ(mount(file.constData(), file.constData(), nullptr, MS_BIND, nullptr), 0);

    site.devices.front().version = "1.1";
    ASSERT_EQ(SiteToJson(site).size(), before.size());
    EXPECT_FALSE(SaveSiteFile(path, site, &error));
    EXPECT_TRUE(error.contains(path + QStringLiteral(" could not be written: ")))
        << error.toStdString();
    EXPECT_EQ(ContentsOf(path), before);
    ExpectOnlyFiles({QStringLiteral("site.json")});
    umount2(file.constData(), MNT_DETACH);
}

}  // namespace
}  // namespace lt::site
