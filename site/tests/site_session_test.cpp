// The open site with a real secret service (run through with-secret-service).
#include "site/site_session.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include "discovery/device_record.h"
#include "site/activity_log.h"
#include "site/activity_log_file.h"
#include "site/atomic_file.h"
#include "site/site_file.h"

namespace lt::site {
namespace {

using lt::discovery::ProtocolKind;
constexpr ProtocolKind Native = ProtocolKind::Native;

// Runs this thread's event loop until the condition holds, for about 20 seconds at most. Deferred
// saves and password answers need that loop, so a test that just slept would not see them.
bool WaitFor(const std::function<bool()>& condition) {
    const QDeadlineTimer deadline(20000);
    while (!condition() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    // False here means that the time ran out.
    return condition();
}

// The same for all sessions of one run, so a later session finds what an earlier one stored. Tests
// do not collide, because passwords are also keyed by the id of the site.
QString Service() {
    return QStringLiteral("LAN Trevisk session test %1").arg(QCoreApplication::applicationPid());
}

struct Opened {
    Site site;
    QHash<QString, QString> passwords;
    std::vector<LogEntry> log;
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
            opened = Opened{site, passwords, {}};
        })) {
        return std::nullopt;
    }
    EXPECT_TRUE(WaitFor([&] { return opened.has_value(); }));
    if (opened) {
        opened->log = session.KeptLog();
    }
    return opened;
}

class SiteSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_snapshot.devices = {
            {DEV_TYPE_NVR, "10.0.0.5", 5000, 80, "00:11:22:33:44:55", "2.1", "admin", true},
            {DEV_TYPE_IPC, "10.0.0.6", 0, 8080, "", "", "ops", false, ProtocolKind::Onvif},
        };
        m_snapshot.passwords = {"pw-five", "pw-six"};
        m_snapshot.firmwarePath = "/srv/fw/nvr.bin";
    }

    // A session bound to the file at `path` (a fresh one when missing),
    // taking m_snapshot.
    std::unique_ptr<SiteSession> StartSession(const QString& path,
                                              WholeFileWriter writer = WriteFileAtomically) {
        auto session = std::make_unique<SiteSession>(Service(), std::move(writer));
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
    session->Log(log_action::ADDED, "10.0.0.6", "IPC", ProtocolKind::Onvif);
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
    ASSERT_EQ(opened->log.size(), 1u);
    EXPECT_EQ(opened->log[0].action, "Added");
    EXPECT_EQ(opened->log[0].protocol, ProtocolKind::Onvif);
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('\n').toStdString();
}

TEST_F(SiteSessionTest, ARemovedDeviceTakesItsPasswordAlongAndSaveAsMakesANewSite) {
    const QString first = m_dir.filePath("first.json");
    auto session = StartSession(first);
    // Stores both passwords first, so that the next save has one to forget and one to replace.
    session->SaveNow();
    // Device and password are removed together to keep the two lists aligned.
    m_snapshot.devices.pop_back();
    m_snapshot.passwords.pop_back();
    m_snapshot.passwords[0] = "pw-five-new";
    session->SaveNow();
    const QString second = m_dir.filePath("second.json");
    // The new site has a new id, so its passwords must be stored again under that id, which the
    // last check confirms.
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
    // Uses the sessions' service name, so it reads the entries they wrote.
    PasswordStore store(Service());
    store.FetchAll(firstSite->site.id, {"10.0.0.6"},
                   [&](const QHash<QString, QString>& p) { removed = p; });
    ASSERT_TRUE(WaitFor([&] { return removed.has_value(); }));
    // The default "x" tells an empty answer from no answer.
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
        // The block closes the file, which writes its bytes out, before the session opens it.
        QFile file(damaged);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // JSON cut off before its closing brace.
        file.write("{\"format\": \"lan-trevisk-site\"");
    }
    bool ready = false;
    EXPECT_FALSE(session->Open(damaged, false, [&](const Site&, const QHash<QString, QString>&) {
        ready = true;
    }));
    ASSERT_EQ(m_messages.size(), 1);
    EXPECT_TRUE(m_messages[0].contains("damaged.json"));
    EXPECT_EQ(session->Path(), own);
    // This save has to go to own.json, although the last path given to Open was the damaged file.
    session->Changed();
    // The test runs no event loop after Changed(), so the deferred save must be done by the time
    // Finish returns; the two devices read from own.json at the end depend on it.
    ASSERT_TRUE(session->Finish(std::chrono::seconds(20)));
    // Checked after Finish, so a late callback would be noticed too.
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

size_t LinesIn(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? static_cast<size_t>(file.readAll().count('\n')) : 0;
}

// A disk that takes its time: each write of the site file waits until the
// test lets it go, and counts.
class HeldDisk {
public:
    WholeFileWriter Writer(const QString& sitePath) {
        return [this, sitePath](const QString& path, const QByteArray& bytes, QString* error) {
            if (path == sitePath) {
                if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
                    onUiThread = true;
                } else {
                    std::unique_lock lock(m_lock);
                    ++writes;
                    m_held = true;
                    // Bounded, so that a session that waits for its write on
                    // the UI thread fails the test instead of hanging it.
                    m_release.wait_for(lock, std::chrono::seconds(20), [this] { return m_open; });
                    m_held = false;
                }
            }
            const bool saved = WriteFileAtomically(path, bytes, error);
            written += path == sitePath ? 1 : 0;
            return saved;
        };
    }
    void Open() {
        std::lock_guard lock(m_lock);
        m_open = true;
        m_release.notify_all();
    }
    bool Held() {
        std::lock_guard lock(m_lock);
        return m_held;
    }

    std::atomic<int> writes{0};   // begun on the saver's thread
    std::atomic<int> written{0};  // ended, on any thread
    std::atomic<bool> onUiThread{false};

private:
    std::mutex m_lock;
    std::condition_variable m_release;
    bool m_open = false;
    bool m_held = false;
};

// The window keeps answering while the disk is slow, and the changes made
// meanwhile reach the file together in one more write.
TEST_F(SiteSessionTest, ASaveIsWrittenOffTheUiThreadAndABurstDuringItIsOneMoreWrite) {
    const QString path = m_dir.filePath("site.json");
    HeldDisk disk;
    auto session = StartSession(path, disk.Writer(path));
    session->Changed();
    ASSERT_TRUE(WaitFor([&] { return disk.Held(); }));
    // Turns of the UI thread's event loop while the write is held.
    int turnsWhileHeld = 0;
    QTimer beat;
    QObject::connect(&beat, &QTimer::timeout, [&] { turnsWhileHeld += disk.Held() ? 1 : 0; });
    beat.start(1);
    ASSERT_TRUE(WaitFor([&] { return turnsWhileHeld >= 3; }));
    for (int i = 0; i < 50; ++i) {
        m_snapshot.devices[0].version = "3." + std::to_string(i);
        session->Log(log_action::RESTARTED, "10.0.0.5", QString::number(i), Native);
        session->Changed();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(disk.writes, 1);
    disk.Open();
    ASSERT_TRUE(WaitFor([&] { return disk.written == 2; }));
    EXPECT_EQ(LoadSiteFile(path).site.devices[0].version, "3.49");
    // And the end of the program saves once more.
    ASSERT_TRUE(session->Finish(std::chrono::seconds(20)));
    EXPECT_FALSE(disk.onUiThread);
    EXPECT_EQ(disk.writes, 3);
    const SiteLoad load = LoadSiteFile(path);
    ASSERT_EQ(load.site.devices.size(), 2u);
    EXPECT_EQ(load.site.devices[0].version, "3.49");
    EXPECT_EQ(LoadLogFile(LogPathFor(path)).entries.size(), 50u);
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join('\n').toStdString();
}

// A save that fails is told once, on the UI thread; one that fails after a
// save succeeded is told again.
TEST_F(SiteSessionTest, AFailedSaveIsToldOnceUntilASaveSucceeds) {
    const QString path = m_dir.filePath("site.json");
    std::atomic<bool> failing{true};
    auto session = StartSession(path, [&](const QString& p, const QByteArray& bytes, QString* e) {
        if (failing && p == path) {
            *e = QStringLiteral("Not saved: no space left on %1.").arg(p);
            return false;
        }
        return WriteFileAtomically(p, bytes, e);
    });
    session->Changed();
    ASSERT_TRUE(WaitFor([&] { return m_messages.size() == 1; }));
    EXPECT_EQ(m_messages[0], QStringLiteral("Not saved: no space left on %1.").arg(path));
    struct {
        const char* name;
        bool fails;
        qsizetype toldSoFar;
    } saves[] = {
        {"failing again", true, 1},
        {"succeeding", false, 1},
        {"failing after a success", true, 2},
        {"failing once more", true, 2},
    };
    for (const auto& save : saves) {
        SCOPED_TRACE(save.name);
        failing = save.fails;
        // Finish saves and waits for the write.
        EXPECT_TRUE(session->Finish(std::chrono::seconds(20)));
        EXPECT_EQ(m_messages.size(), save.toldSoFar) << m_messages.join('\n').toStdString();
    }
    EXPECT_EQ(LoadSiteFile(path).site.devices.size(), 2u) << "from the save that succeeded";
}

// Files written before the log moved out keep it inside: they open with it,
// and the next save moves it beside the site.
TEST_F(SiteSessionTest, AnOlderFileOpensWithItsLogAndTheNextSaveMovesItOut) {
    const QString path = m_dir.filePath("old.json");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"format": "lan-trevisk-site", "version": 1,
            "id": "5f0c7a52-0000-4000-8000-000000000001", "firmwarePath": "/srv/fw/a.bin",
            "devices": [{"devType": 2, "ip": "10.0.0.5", "dataPort": 5000, "httpPort": 80,
                         "mac": "", "version": "1.0", "user": "admin", "ticked": false}],
            "log": [{"time": "2026-12-01T08:00:00.000Z", "action": "Added",
                     "device": "10.0.0.5", "detail": "by hand"},
                    {"time": "2026-12-01T08:05:00.000Z", "action": "Restart",
                     "device": "10.0.0.5", "detail": ""}]})");
    }
    auto session = StartSession(path);
    ASSERT_EQ(session->Current().devices.size(), 1u);
    std::vector<LogEntry> kept = session->KeptLog();
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].detail, "by hand");
    EXPECT_EQ(kept[1].time, QDateTime(QDate(2026, 12, 1), QTime(8, 5), Qt::UTC));
    session->Log(log_action::REMOVED, "10.0.0.5", QString(), Native);
    ASSERT_TRUE(session->Finish(std::chrono::seconds(20)));
    session.reset();

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    EXPECT_EQ(root.value("version").toInt(), SITE_FORMAT_VERSION);
    EXPECT_FALSE(root.contains("log"));
    const std::optional<Opened> reopened = OpenInNewSession(path);
    ASSERT_TRUE(reopened.has_value());
    ASSERT_EQ(reopened->log.size(), 3u);
    EXPECT_EQ(reopened->log[0].detail, "by hand");
    EXPECT_EQ(reopened->log[2].action, "Removed");
}

// The log keeps the newest MAX_LOG_ENTRIES, in the session and in the file;
// the file is appended to until it holds twice as many lines, then started
// over with the kept ones.
TEST_F(SiteSessionTest, TheLogRollsTheOldestOffAtItsBound) {
    const QString path = m_dir.filePath("site.json");
    const QString logPath = LogPathFor(path);
    auto session = StartSession(path);
    // The first save of a new site starts its log file. It must be written
    // before the entries come: a save that the saver thread has not taken up
    // yet joins the next one, which then starts the file with only the kept
    // entries.
    ASSERT_TRUE(session->Finish(std::chrono::seconds(20)));
    const size_t first = MAX_LOG_ENTRIES + MAX_LOG_ENTRIES / 2;
    for (size_t i = 0; i < first; ++i) {
        session->Log(log_action::RESTARTED, "10.0.0.5", QString::number(i), Native);
    }
    session->SaveNow();
    ASSERT_TRUE(session->Finish(std::chrono::seconds(20)));
    EXPECT_EQ(LinesIn(logPath), first) << "appended, not rewritten";
    std::vector<LogEntry> kept = session->KeptLog();
    ASSERT_EQ(kept.size(), MAX_LOG_ENTRIES);
    EXPECT_EQ(kept.front().detail, QString::number(first - MAX_LOG_ENTRIES));

    const size_t total = 2 * MAX_LOG_ENTRIES + 10;
    for (size_t i = first; i < total; ++i) {
        session->Log(log_action::RESTARTED, "10.0.0.5", QString::number(i), Native);
    }
    ASSERT_TRUE(session->Finish(std::chrono::seconds(20)));
    session.reset();
    EXPECT_EQ(LinesIn(logPath), MAX_LOG_ENTRIES);
    const std::optional<Opened> reopened = OpenInNewSession(path);
    ASSERT_TRUE(reopened.has_value());
    ASSERT_EQ(reopened->log.size(), MAX_LOG_ENTRIES);
    EXPECT_EQ(reopened->log.front().detail, QString::number(total - MAX_LOG_ENTRIES));
    EXPECT_EQ(reopened->log.back().detail, QString::number(total - 1));
}

}  // namespace
}  // namespace lt::site
