#include "site/site_file.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "discovery/device_record.h"
#include "site/site_document.h"

namespace lt::site {
namespace {

Site SampleSite() {
    Site site = NewSite();
    site.firmwarePath = QStringLiteral("/home/ana/firmware/nvr 2.1 «neu».bin");
    site.devices.push_back({DEV_TYPE_NVR, "10.0.0.5", 5000, 80, "00:11:22:33:44:55", "2.1.0",
                            "admin", true});
    site.devices.push_back({DEV_TYPE_IPC, "10.0.0.6", 70000, 443, "", "", "José", false,
                            lt::discovery::ProtocolKind::Onvif});
    site.devices.push_back({0x12345678, "10.0.0.7", 0, 0, "", "v\"1\"", "op,1", true});
    return site;
}

void ExpectSameSite(const Site& a, const Site& b) {
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.firmwarePath, b.firmwarePath);
    EXPECT_EQ(a.devices, b.devices);
}

// The sample as a file of an older version, whose devices had no protocol.
QByteArray OlderVersion(int version) {
    QString text = QString::fromUtf8(SiteToJson(SampleSite()));
    text.replace(QStringLiteral("\"version\": %1").arg(SITE_FORMAT_VERSION),
                 QStringLiteral("\"version\": %1").arg(version));
    text.remove(QRegularExpression(QStringLiteral("\\s*\"protocol\": \"[a-z]*\",")));
    return text.toUtf8();
}

// The sample as a file of version 1, which kept the log inside.
QByteArray VersionOneWithLog(const QByteArray& logJson) {
    QByteArray bytes = OlderVersion(1);
    bytes.replace(bytes.indexOf('{'), 1, "{\"log\": " + logJson + ",");
    return bytes;
}

// The sample's devices as an older version reads them: all native.
std::vector<SiteDevice> NativeDevices() {
    std::vector<SiteDevice> devices = SampleSite().devices;
    for (SiteDevice& device : devices) {
        device.protocol = lt::discovery::ProtocolKind::Native;
    }
    return devices;
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// Returns void because the ASSERT macros need that; they leave this helper alone, and the calling
// test goes on.
void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Compares the count so that a short write is noticed too.
    ASSERT_EQ(file.write(bytes), bytes.size());
}

TEST(SiteFileTest, SavedSiteReopensTheSame) {
    QTemporaryDir dir;
    // Neither folder exists yet, so saving has to create both.
    const QString path = dir.filePath("sub/folder/site.json");
    const Site site = SampleSite();
    QString error;
    ASSERT_TRUE(SaveSiteFile(path, site, &error)) << error.toStdString();
    const SiteLoad load = LoadSiteFile(path);
    ASSERT_EQ(load.problem, SiteProblem::None) << load.message.toStdString();
    ExpectSameSite(load.site, site);
    // Nothing but the file itself is left in its folder.
    EXPECT_EQ(QDir(dir.filePath("sub/folder")).entryList(QDir::Files).size(), 1);
}

// A save writes an unnamed file and, at its commit, names it beside the
// site (<site>.XXXXXX) and renames it over the site: a process killed
// between the two leaves that name behind. The next open of the site
// removes it, and the site itself is whole. (Killing a saving process at
// that instant is a race that a busy machine loses; the left-over is
// planted as such a kill leaves it.)
TEST(SiteFileTest, OpeningRemovesWhatAKilledSaveLeftBeside) {
    QTemporaryDir dir;
    const QString path = dir.filePath("default-site.json");
    QString error;
    ASSERT_TRUE(SaveSiteFile(path, SampleSite(), &error)) << error.toStdString();
    // Others in the folder that only look alike stay.
    WriteAll(dir.filePath("default-site.json.bak"), "keep");
    WriteAll(dir.filePath("default-site.json.1-2-3"), "keep");
    WriteAll(dir.filePath("default-site.json.Qx7b2K"), SiteToJson(SampleSite()).left(64));
    const QStringList kept{QStringLiteral("default-site.json"),
                           QStringLiteral("default-site.json.1-2-3"),
                           QStringLiteral("default-site.json.bak")};

    SiteDocument document;
    const SiteLoad load = document.Open(path, false);
    EXPECT_EQ(load.problem, SiteProblem::None) << load.message.toStdString();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files, QDir::Name).join(' ').toStdString(),
              kept.join(' ').toStdString());
}

TEST(SiteFileTest, RefusesDamagedFilesNamingWhatIsWrong) {
    const QByteArray good = SiteToJson(SampleSite());
    const QByteArray badTime = VersionOneWithLog(
        R"([{"time": "yesterday", "action": "Added", "device": "10.0.0.5", "detail": ""}])");
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* mentions;
    } cases[] = {
        {"empty", "", "illegal value"},
        {"cut off", good.left(good.size() / 2), "at byte"},
        {"other JSON", "{\"devices\": []}", "names no site format"},
        {"a list", "[1, 2]", "names no site format"},
        {"version text", QByteArray(good).replace("\"version\": 3", "\"version\": \"2\""),
         "version"},
        {"version 0", QByteArray(good).replace("\"version\": 3", "\"version\": 0"), "version"},
        {"devices not a list", QByteArray(good).replace("\"devices\": [", "\"devices\": {\"x\":["),
         ""},
        {"time not a time", badTime, "log[0].time"},
        {"older log not a list", VersionOneWithLog("{}"), "log is not a list"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SiteLoad load = SiteFromJson(c.bytes, QStringLiteral("/x/site.json"));
        EXPECT_EQ(load.problem, SiteProblem::Damaged);
        EXPECT_TRUE(load.message.contains("/x/site.json")) << load.message.toStdString();
        EXPECT_TRUE(load.message.contains(QLatin1String(c.mentions))) << load.message.toStdString();
    }
}

// Texts as devices send them: full to the field's last byte, in another
// encoding, or cut by the field inside a letter. Whatever is saved opens
// again, with every device.
TEST(SiteFileTest, DeviceTextsOffTheWireAreSavedSoThatTheyOpenAgain) {
    using lt::discovery::FieldText;
    using lt::discovery::SetFieldText;
    DeviceRecord fullVersion{};
    std::memset(fullVersion.version, 'V', sizeof fullVersion.version);  // no NUL
    DeviceRecord cutInsideALetter{};
    // 4 + 11 * 2 bytes: the field's 23 would end inside the last letter.
    SetFieldText(cutInsideALetter.version, "1.0-жжжжжжжжжжж");
    char cyrillicUser[24] = {};
    SetFieldText(cyrillicUser, "Александрина");  // 12 letters, 24 bytes
    struct Case {
        const char* name;
        std::string version;
        std::string user;
        const char* versionRead;
        const char* userRead;
    } cases[] = {
        {"version fills its field", std::string(FieldText(fullVersion.version)), "admin",
         "VVVVVVVVVVVVVVVVVVVVVVV", "admin"},
        {"Latin-1 version", "V\xe9rsi\xf3n \xe9t\xe9 2.0.1", "admin",
         "V\uFFFDrsi\uFFFDn \uFFFDt\uFFFD 2.0", "admin"},
        {"Cyrillic user name", "1.0", std::string(FieldText(cyrillicUser)), "1.0",
         "Александрин"},
        {"imported version cut by its field", std::string(FieldText(cutInsideALetter.version)),
         "admin", "1.0-жжжжжжжжж", "admin"},
        {"a NUL inside a text", std::string("2.0\0junk", 8), "admin", "2.0", "admin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath("site.json");
        Site site = SampleSite();
        site.devices[0].version = c.version;
        site.devices[0].userName = c.user;
        QString error;
        ASSERT_TRUE(SaveSiteFile(path, site, &error)) << error.toStdString();
        const SiteLoad load = LoadSiteFile(path);
        ASSERT_EQ(load.problem, SiteProblem::None) << load.message.toStdString();
        EXPECT_TRUE(load.message.isEmpty()) << load.message.toStdString();
        ASSERT_EQ(load.site.devices.size(), site.devices.size());
        EXPECT_EQ(load.site.devices[0].version, c.versionRead);
        EXPECT_EQ(load.site.devices[0].userName, c.userRead);
        // What was read is saved as it is.
        EXPECT_EQ(SiteToJson(load.site), SiteToJson(site));
    }
}

// One device that cannot be read (an older version's file, a hand edit)
// costs that device only; the message names it.
TEST(SiteFileTest, ADeviceThatCannotBeReadIsLeftOutAndNamed) {
    const QByteArray good = SiteToJson(SampleSite());
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* mentions;
        const char* kept;  // the address of a device that stays
    } cases[] = {
        {"port as text", QByteArray(good).replace("\"httpPort\": 80", "\"httpPort\": \"80\""),
         "devices[0].httpPort is not a whole number in range (10.0.0.5)", "10.0.0.6"},
        {"port out of range", QByteArray(good).replace("\"httpPort\": 80", "\"httpPort\": 65536"),
         "devices[0].httpPort", "10.0.0.7"},
        {"address too long",
         QByteArray(good).replace("\"10.0.0.6\"", "\"10.0.0.6.7.8.9.10.11\""),
         "devices[1].ip is longer than a device keeps (10.0.0.6.7.8.9.10.11)", "10.0.0.5"},
        {"version too long",
         QByteArray(good).replace("\"2.1.0\"", "\"2.1.0-aaaaaaaaaaaaaaaaaaaaaaaaaa\""),
         "devices[0].version", "10.0.0.7"},
        {"not an object", QByteArray(good).replace("\"devices\": [", "\"devices\": [7,"),
         "devices[0] is not an object", "10.0.0.5"},
        {"protocol unknown",
         QByteArray(good).replace("\"protocol\": \"onvif\"", "\"protocol\": \"rtsp\""),
         "devices[1].protocol is not \"native\" or \"onvif\" (10.0.0.6)", "10.0.0.5"},
        {"protocol missing", QByteArray(good).replace("\"protocol\": \"onvif\",", ""),
         "devices[1].protocol", "10.0.0.7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SiteLoad load = SiteFromJson(c.bytes, QStringLiteral("/x/site.json"));
        ASSERT_EQ(load.problem, SiteProblem::None) << load.message.toStdString();
        ASSERT_EQ(load.dropped.size(), 1u);
        EXPECT_EQ(load.site.devices.size(), 3u - (std::string(c.name) == "not an object" ? 0 : 1));
        EXPECT_TRUE(load.message.contains("/x/site.json")) << load.message.toStdString();
        EXPECT_TRUE(load.message.contains(QLatin1String(c.mentions))) << load.message.toStdString();
        EXPECT_TRUE(std::any_of(load.site.devices.begin(), load.site.devices.end(),
                                [&](const SiteDevice& d) { return d.ip == c.kept; }));
        EXPECT_EQ(load.site.log, SampleSite().log);
    }
}

// A file of version 1 is read with the log it keeps inside; one of the
// current version keeps its log beside it, and a "log" in it means nothing.
TEST(SiteFileTest, ReadsTheLogInsideAnOlderFileOnly) {
    const QByteArray log =
        R"([{"time": "2025-12-21T01:20:00.123Z", "action": "Added", "device": "10.0.0.5",
             "detail": "by hand"}])";
    const struct {
        const char* name;
        QByteArray bytes;
        bool logInSite;
        size_t entries;
    } cases[] = {
        {"version 1", VersionOneWithLog(log), true, 1},
        {"version 2", QByteArray(OlderVersion(2)).replace("{", "{\"log\": " + log + ","), false,
         0},
        {"current", QByteArray(SiteToJson(SampleSite())).replace("{", "{\"log\": " + log + ","),
         false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SiteLoad load = SiteFromJson(c.bytes, QStringLiteral("/x/site.json"));
        ASSERT_EQ(load.problem, SiteProblem::None) << load.message.toStdString();
        EXPECT_EQ(load.logInSite, c.logInSite);
        EXPECT_EQ(load.site.devices,
                  std::string(c.name) == "current" ? SampleSite().devices : NativeDevices());
        ASSERT_EQ(load.site.log.size(), c.entries);
        if (c.entries > 0) {
            EXPECT_EQ(load.site.log[0].time, QDateTime::fromMSecsSinceEpoch(1766280000123, Qt::UTC));
            EXPECT_EQ(load.site.log[0].detail, "by hand");
        }
    }
    EXPECT_FALSE(SiteToJson(SampleSite()).contains("\"log\""));
}

// Before version 3 a site knew only native devices; a later one names each
// device's protocol, in any letter case.
TEST(SiteFileTest, EachDeviceKeepsItsProtocol) {
    const QByteArray current = SiteToJson(SampleSite());
    const struct {
        const char* name;
        QByteArray bytes;
        std::vector<SiteDevice> devices;
    } cases[] = {
        {"version 1", VersionOneWithLog("[]"), NativeDevices()},
        {"version 2", OlderVersion(2), NativeDevices()},
        {"version 2 naming a protocol",
         QByteArray(current).replace("\"version\": 3", "\"version\": 2"), NativeDevices()},
        {"current", current, SampleSite().devices},
        {"letter case", QByteArray(current).replace("\"onvif\"", "\"ONVIF\""),
         SampleSite().devices},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SiteLoad load = SiteFromJson(c.bytes, QStringLiteral("/x/site.json"));
        ASSERT_EQ(load.problem, SiteProblem::None) << load.message.toStdString();
        EXPECT_EQ(load.site.devices, c.devices);
    }
    // Saved again, an older file becomes the current version.
    const SiteLoad older = SiteFromJson(OlderVersion(2), QStringLiteral("/x/site.json"));
    EXPECT_TRUE(SiteToJson(older.site).contains("\"version\": 3"));
    EXPECT_EQ(SiteToJson(older.site).count("\"protocol\": \"native\""), 3);
}

TEST(SiteFileTest, RefusesANewerVersion) {
    QByteArray newer = SiteToJson(SampleSite());
    newer.replace(QByteArray("\"version\": ") + QByteArray::number(SITE_FORMAT_VERSION),
                  QByteArray("\"version\": ") + QByteArray::number(SITE_FORMAT_VERSION + 1));
    const SiteLoad load = SiteFromJson(newer, QStringLiteral("/x/site.json"));
    EXPECT_EQ(load.problem, SiteProblem::Newer);
    EXPECT_TRUE(load.message.contains("newer version")) << load.message.toStdString();
}

// The document never binds to a refused file, so no save can reach it.
TEST(SiteDocumentTest, RefusedFileIsNeverWritten) {
    QTemporaryDir dir;
    QByteArray newer = SiteToJson(SampleSite());
    newer.replace("\"version\": 3", "\"version\": 7");
    const struct {
        const char* name;
        QByteArray bytes;
        SiteProblem problem;
    } cases[] = {
        {"damaged", "{\"format\": \"lan-trevisk-site\", \"vers", SiteProblem::Damaged},
        {"newer", newer, SiteProblem::Newer},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name) + ".json");
        WriteAll(path, c.bytes);

        SiteDocument fresh;
        EXPECT_EQ(fresh.Open(path, true).problem, c.problem);
        EXPECT_TRUE(fresh.Path().isEmpty());
        QString error;
        EXPECT_FALSE(fresh.Save(&error));

        // A document that had a site keeps it and its own file.
        SiteDocument open;
        const QString own = dir.filePath("own.json");
        ASSERT_TRUE(open.SaveAs(own, &error));
        open.Current().devices.push_back(SampleSite().devices[0]);
        EXPECT_EQ(open.Open(path, true).problem, c.problem);
        EXPECT_EQ(open.Path(), own);
        EXPECT_EQ(open.Current().devices.size(), 1u);
        ASSERT_TRUE(open.Save(&error));

        EXPECT_EQ(ReadAll(path), c.bytes);
    }
}

TEST(SiteDocumentTest, MissingDefaultFileStartsEmptyAndSaveAsGivesANewSite) {
    QTemporaryDir dir;
    const QString first = dir.filePath("default/site.json");
    SiteDocument document;
    // With true, a missing file is no problem: the document takes the path, and the first Save
    // creates file and folder.
    EXPECT_EQ(document.Open(first, true).problem, SiteProblem::None);
    EXPECT_EQ(document.Path(), first);
    EXPECT_TRUE(document.Current().devices.empty());
    // With false, a missing file is reported, and the document stays bound to the first path.
    EXPECT_EQ(document.Open(dir.filePath("none.json"), false).problem, SiteProblem::Missing);
    EXPECT_EQ(document.Path(), first);

    document.Current() = SampleSite();
    // Read after the assignment, which replaced the id along with the rest of the site.
    const QString oldId = document.Current().id;
    QString error;
    ASSERT_TRUE(document.Save(&error));
    const QString second = dir.filePath("other.json");
    ASSERT_TRUE(document.SaveAs(second, &error));
    EXPECT_EQ(document.Path(), second);
    // SaveAs makes a separate site with a fresh id, while the first file keeps the old one. Data
    // keyed by site id, such as passwords, is therefore not shared between the two.
    EXPECT_NE(document.Current().id, oldId);
    EXPECT_EQ(LoadSiteFile(first).site.id, oldId);
    EXPECT_EQ(LoadSiteFile(second).site.id, document.Current().id);
    EXPECT_EQ(LoadSiteFile(second).site.devices, document.Current().devices);
}

}  // namespace
}  // namespace lt::site
