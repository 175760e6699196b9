// The open site with a real secret service (run through with-secret-service).
#include "site/site_session.h"

#include <optional>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "discovery/device_record.h"
#include "site/activity_log.h"
#include "site/site_file.h"

namespace lt::site {
namespace {

bool WaitFor(const std::function<bool()>& condition) {
    const QDeadlineTimer deadline(20000);
    while (!condition() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    return condition();
}

QString Service() {
    return QStringLiteral("LAN Trevisk session test %1").arg(QCoreApplication::applicationPid());
}

struct Opened {
    Site site;
    QHash<QString, QString> passwords;
};

// A new session, as a new run of the program has, opening `path`.
std::optional<Opened> OpenInNewSession(const QString& path, QStringList* messages = nullptr) {
    SiteSession session(Service());
    session.SetMessageHandler([&](const QString& m) {
        if (messages != nullptr) {
            messages->append(m);
        }
    });
    std::optional<Opened> opened;
    if (!session.Open(path, false, [&](const Site& site, const QHash<QString, QString>& passwords) {
            opened = Opened{site, passwords};
        })) {
        return std::nullopt;
    }
    EXPECT_TRUE(WaitFor([&] { return opened.has_value(); }));
    return opened;
}

class SiteSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_snapshot.devices = {
            {DEV_TYPE_NVR, "10.0.0.5", 5000, 80, "00:11:22:33:44:55", "2.1", "admin", true},
            {DEV_TYPE_IPC, "10.0.0.6", 6000, 8080, "", "", "ops", false},
        };
        m_snapshot.passwords = {"pw-five", "pw-six"};
        m_snapshot.firmwarePath = "/srv/fw/nvr.bin";
    }

    // A session bound to a fresh file at `path`, taking m_snapshot.
    std::unique_ptr<SiteSession> StartSession(const QString& path) {
        auto session = std::make_unique<SiteSession>(Service());
        session->SetSnapshotSource([this] { return m_snapshot; });
        session->SetMessageHandler([this](const QString& m) { m_messages.append(m); });
        bool ready = false;
        EXPECT_TRUE(session->Open(path, true, [&](const Site&, const QHash<QString, QString>&) {
            ready = true;
        }));
        EXPECT_TRUE(WaitFor([&] { return ready; }));
        return session;
    }

    QTemporaryDir m_dir;
    SiteSnapshot m_snapshot;
    QStringList m_messages;
};

TEST_F(SiteSessionTest, ChangesAreSavedAndReopenWithTheirPasswordsAndLog) {
    const QString path = m_dir.filePath("site.json");
    auto session = StartSession(path);
    session->Log(log_action::ADDED, "10.0.0.5", "NVR");
    session->Changed();
    // Saved once the event loop is free again.
    ASSERT_TRUE(WaitFor([&] { return LoadSiteFile(path).site.devices.size() == 2; }));
    ASSERT_TRUE(session->Finish(std::chrono::seconds(20)));
    const QString id = session->Current().id;
    session.reset();

    const std::optional<Opened> opened = OpenInNewSession(path);
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->site.id, id);
    EXPECT_EQ(opened->site.devices, m_snapshot.devices);
    EXPECT_EQ(opened->site.firmwarePath, m_snapshot.firmwarePath);
    EXPECT_EQ(opened->passwords.value("10.0.0.5"), "pw-five");
    EXPECT_EQ(opened->passwords.value("10.0.0.6"), "pw-six");
    ASSERT_EQ(opened->site.log.size(), 1u);
    EXPECT_EQ(opened->site.log[0].action, "Added");
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('\n').toStdString();
}

TEST_F(SiteSessionTest, ARemovedDeviceTakesItsPasswordAlongAndSaveAsMakesANewSite) {
    const QString first = m_dir.filePath("first.json");
    auto session = StartSession(first);
    session->SaveNow();
    m_snapshot.devices.pop_back();
    m_snapshot.passwords.pop_back();
    m_snapshot.passwords[0] = "pw-five-new";
    session->SaveNow();
    const QString second = m_dir.filePath("second.json");
    ASSERT_TRUE(session->SaveAs(second));
    EXPECT_EQ(session->Path(), second);
    ASSERT_TRUE(session->Finish(std::chrono::seconds(20)));
    const QString secondId = session->Current().id;
    session.reset();

    const std::optional<Opened> firstSite = OpenInNewSession(first);
    ASSERT_TRUE(firstSite.has_value());
    ASSERT_EQ(firstSite->site.devices.size(), 1u);
    EXPECT_EQ(firstSite->passwords.value("10.0.0.5"), "pw-five-new");
    // Looked up although no longer listed: gone from the store.
    std::optional<QHash<QString, QString>> removed;
    PasswordStore store(Service());
    store.FetchAll(firstSite->site.id, {"10.0.0.6"},
                   [&](const QHash<QString, QString>& p) { removed = p; });
    ASSERT_TRUE(WaitFor([&] { return removed.has_value(); }));
    EXPECT_EQ(removed->value("10.0.0.6", "x"), "");

    const std::optional<Opened> secondSite = OpenInNewSession(second);
    ASSERT_TRUE(secondSite.has_value());
    EXPECT_EQ(secondSite->site.id, secondId);
    EXPECT_NE(secondSite->site.id, firstSite->site.id);
    EXPECT_EQ(secondSite->passwords.value("10.0.0.5"), "pw-five-new");
}

TEST_F(SiteSessionTest, ARefusedFileLeavesTheOpenSiteAndIsNotTouched) {
    const QString own = m_dir.filePath("own.json");
    auto session = StartSession(own);
    const QString damaged = m_dir.filePath("damaged.json");
    {
        QFile file(damaged);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{\"format\": \"lan-trevisk-site\"");
    }
    bool ready = false;
    EXPECT_FALSE(session->Open(damaged, false, [&](const Site&, const QHash<QString, QString>&) {
        ready = true;
    }));
    ASSERT_EQ(m_messages.size(), 1);
    EXPECT_TRUE(m_messages[0].contains("damaged.json"));
    EXPECT_EQ(session->Path(), own);
    session->Changed();
    ASSERT_TRUE(session->Finish(std::chrono::seconds(20)));
    EXPECT_FALSE(ready);
    QFile file(damaged);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "{\"format\": \"lan-trevisk-site\"");
    EXPECT_EQ(LoadSiteFile(own).site.devices.size(), 2u);
}

// A device whose texts fill their fields (as devices send them) is saved
// so that the next run opens the whole list, bound to its file; a file with
// one device that cannot be read opens with the others, names the one left
// out, and is saved to again.
TEST_F(SiteSessionTest, OneOddDeviceNeverCostsTheList) {
    const QString path = m_dir.filePath("site.json");
    m_snapshot.devices[0].version = std::string(24, 'V');     // no room for a NUL
    m_snapshot.devices[1].userName = "Александрина";          // 24 bytes of UTF-8
    {
        auto session = StartSession(path);
        session->Changed();
        ASSERT_TRUE(session->Finish(std::chrono::seconds(20)));
    }
    QStringList messages;
    std::optional<Opened> opened = OpenInNewSession(path, &messages);
    ASSERT_TRUE(opened.has_value()) << messages.join('\n').toStdString();
    EXPECT_EQ(opened->site.devices.size(), 2u);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();

    QByteArray bytes = SiteToJson(opened->site);
    bytes.replace("\"10.0.0.6\"", "\"10.0.0.6.10.0.0.6\"");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    SiteSession session(Service());
    session.SetSnapshotSource([this] { return m_snapshot; });
    session.SetMessageHandler([&](const QString& m) { messages.append(m); });
    std::optional<Site> listed;
    ASSERT_TRUE(session.Open(path, false, [&](const Site& site, const QHash<QString, QString>&) {
        listed = site;
    }));
    ASSERT_TRUE(WaitFor([&] { return listed.has_value(); }));
    ASSERT_EQ(listed->devices.size(), 1u);
    EXPECT_EQ(listed->devices[0].ip, "10.0.0.5");
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains("10.0.0.6.10.0.0.6")) << messages[0].toStdString();
    EXPECT_EQ(session.Path(), path) << "the site stays bound to its file";
    m_snapshot.devices.resize(1);
    m_snapshot.passwords.resize(1);
    session.Changed();
    ASSERT_TRUE(session.Finish(std::chrono::seconds(20)));
    EXPECT_EQ(LoadSiteFile(path).problem, SiteProblem::None);
}

}  // namespace
}  // namespace lt::site
