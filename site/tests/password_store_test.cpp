// The password store against a real secret service (SecretServiceTest, run
// through with-secret-service) and with none at all (NoSecretStoreTest, run
// with a session bus address that leads nowhere).
#include "site/password_store.h"

#include <functional>
#include <optional>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

#include "discovery/device_record.h"
#include "site/activity_log.h"
#include "site/atomic_file.h"
#include "site/device_csv.h"
#include "site/site_file.h"

namespace lt::site {
namespace {

// Distinctive, and not ASCII, so that a stray copy in any encoding of it
// that a file could hold is found.
const QString PASSWORD_A = QStringLiteral("Kx7-pässwörd-A");
const QString PASSWORD_B = QStringLiteral("Kx7-pässwörd-B");

// Runs the event loop of the calling thread until the condition holds or 20 seconds have passed.
// The condition is evaluated many times, so it must have no side effects.
bool WaitFor(const std::function<bool()>& condition) {
    const QDeadlineTimer deadline(20000);
    while (!condition() && !deadline.hasExpired()) {
        // The 50 ms bound returns control to the loop head, where the condition and the deadline
        // are checked again.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    // Asked once more, so that a condition met in the very last pass still counts although the
    // deadline has expired.
    return condition();
}

// Turns the store's callback into a return value by running the event loop until the answer is in.
QHash<QString, QString> FetchAll(PasswordStore& store, const QString& site,
                                 const std::vector<QString>& ips) {
    // An optional, because an empty hash is a valid answer and must differ from no answer yet.
    std::optional<QHash<QString, QString>> answer;
    store.FetchAll(site, ips, [&](const QHash<QString, QString>& passwords) { answer = passwords; });
    EXPECT_TRUE(WaitFor([&] { return answer.has_value(); }));
    // After a timeout the test has already failed; the empty hash lets its remaining checks run.
    return answer.value_or(QHash<QString, QString>{});
}

// Every test uses service names of its own, so that runs never meet.
QString ServiceName(const char* test) {
    // For example, "keys" in process 4242 gives "LAN Trevisk test keys 4242".
    return QStringLiteral("LAN Trevisk test %1 %2").arg(QLatin1String(test))
        .arg(QCoreApplication::applicationPid());
}

TEST(SecretServiceTest, PasswordsOutliveTheStoreKeyedBySiteAndAddress) {
    const QString service = ServiceName("keys");
    int unavailable = 0;
    {
        PasswordStore store(service);
        store.SetUnavailableHandler([&](const QString&) { ++unavailable; });
        store.Store("site-1", "10.0.0.5", PASSWORD_A);
        store.Store("site-1", "10.0.0.6", PASSWORD_B);
        // Same address as the first entry, other password: if the site were not part of the key,
        // this later write would replace PASSWORD_A and the check for site-1 would read
        // PASSWORD_B.
        store.Store("site-2", "10.0.0.5", PASSWORD_B);
        store.Store("site-1", "10.0.0.7", PASSWORD_A);
        store.Forget("site-1", "10.0.0.7");
        // Must come before the block ends, since the store is destroyed there and the next one can
        // only read what has reached the service.
        ASSERT_TRUE(store.WaitForWrites(std::chrono::seconds(20)));
    }
    // A new store has nothing in memory: its answers come from the service.
    PasswordStore fresh(service);
    fresh.SetUnavailableHandler([&](const QString&) { ++unavailable; });
    const QHash<QString, QString> first =
        FetchAll(fresh, "site-1", {"10.0.0.5", "10.0.0.6", "10.0.0.7", "10.0.0.8"});
    EXPECT_EQ(first.value("10.0.0.5"), PASSWORD_A);
    EXPECT_EQ(first.value("10.0.0.6"), PASSWORD_B);
    // An address without an entry must still be in the answer, with an empty text. The default
    // tells the two apart: without it a missing key would give a null QString, which also equals
    // "".
    EXPECT_EQ(first.value("10.0.0.7", "not answered"), "");
    EXPECT_EQ(first.value("10.0.0.8", "not answered"), "");
    EXPECT_EQ(FetchAll(fresh, "site-2", {"10.0.0.5"}).value("10.0.0.5"), PASSWORD_B);
    // Asking for no addresses must still call back, or FetchAll would time out and fail.
    EXPECT_TRUE(FetchAll(fresh, "site-3", {}).isEmpty());
    EXPECT_EQ(unavailable, 0);
    EXPECT_FALSE(fresh.SessionOnly());
}

// Changes that come faster than the service takes them: each entry ends
// with the last value asked for, whatever was under way meanwhile.
TEST(SecretServiceTest, QuickChangesEndWithTheLastValue) {
    const QString service = ServiceName("quick");
    const std::vector<QString> ips = {"10.0.1.1", "10.0.1.2", "10.0.1.3", "10.0.1.4"};
    {
        PasswordStore store(service);
        // 50 rounds over 4 addresses make 400 changes, with no event loop run by the test in
        // between.
        for (int round = 0; round < 50; ++round) {
            for (const QString& ip : ips) {
                store.Store("site", ip, round % 2 == 0 ? PASSWORD_A : PASSWORD_B);
                store.Forget("site", ip);
            }
        }
        store.Store("site", "10.0.1.1", PASSWORD_A);                      // written last
        store.Store("site", "10.0.1.2", PASSWORD_B);
        store.Store("site", "10.0.1.2", PASSWORD_A);                      // changed again
        store.Store("site", "10.0.1.3", PASSWORD_B);
        store.Forget("site", "10.0.1.3");                                 // removed last
        ASSERT_TRUE(store.WaitForWrites(std::chrono::seconds(20)));
    }
    PasswordStore fresh(service);
    const QHash<QString, QString> read = FetchAll(fresh, "site", ips);
    EXPECT_EQ(read.value("10.0.1.1"), PASSWORD_A);
    EXPECT_EQ(read.value("10.0.1.2"), PASSWORD_A);
    EXPECT_EQ(read.value("10.0.1.3", "not answered"), "");
    // Touched only by the rounds: round 49 stored PASSWORD_B and then forgot it, so the removal
    // has to win.
    EXPECT_EQ(read.value("10.0.1.4", "not answered"), "");
    EXPECT_FALSE(fresh.SessionOnly());
}

TEST(SecretServiceTest, NoFileWrittenHoldsAPassword) {
    const QString service = ServiceName("files");
    PasswordStore store(service);
    Site site = NewSite();
    site.devices.push_back({DEV_TYPE_NVR, "10.0.0.5", 5000, 80, "", "1.0", "admin", true});
    site.devices.push_back({DEV_TYPE_IPC, "10.0.0.6", 5000, 80, "", "1.0", "admin", false});
    store.Store(site.id, "10.0.0.5", PASSWORD_A);
    store.Store(site.id, "10.0.0.6", PASSWORD_B);
    site.log.push_back(MakeLogEntry(log_action::ADDED, "10.0.0.5", QString(),
                                        lt::discovery::ProtocolKind::Native));
    // The scan has to follow the writes; earlier, it could pass merely because no password had
    // been handed over yet.
    ASSERT_TRUE(store.WaitForWrites(std::chrono::seconds(20)));

    const QDir out(QDir::home().filePath("out"));
    QString error;
    ASSERT_TRUE(SaveSiteFile(out.filePath("site.json"), site, &error));
    ASSERT_TRUE(WriteFileAtomically(out.filePath("devices.csv"),
                                    DeviceListCsv({{site.devices[0], "Online", ""},
                                                   {site.devices[1], "Offline", ""}}),
                                    &error));
    ASSERT_TRUE(WriteFileAtomically(out.filePath("log.csv"), LogCsv(site.log), &error));

    // Everything under HOME: our files, the keyring's own and any
    // configuration a library wrote.
    int files = 0;
    // Without QDir::Hidden the scan would pass over names that begin with a dot, where libraries
    // commonly keep their data.
    QDirIterator it(QDir::homePath(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        const QByteArray bytes = file.readAll();
        ++files;
        for (const QString& password : {PASSWORD_A, PASSWORD_B}) {
            EXPECT_FALSE(bytes.contains(password.toUtf8())) << path.toStdString();
            EXPECT_FALSE(bytes.contains(password.toLatin1())) << path.toStdString();
            // The text as QString holds it in memory, two bytes per UTF-16 unit: the 14 letters of
            // PASSWORD_A make 28 bytes, against 16 in UTF-8 and 14 in Latin-1.
            EXPECT_FALSE(bytes.contains(QByteArray(reinterpret_cast<const char*>(password.utf16()),
                                                   password.size() * 2)))
                << path.toStdString();
        }
    }
    // At least the three files saved above must have been scanned; a scan that found nothing would
    // otherwise pass.
    EXPECT_GE(files, 3);
    EXPECT_EQ(FetchAll(store, site.id, {"10.0.0.5"}).value("10.0.0.5"), PASSWORD_A);
}

TEST(NoSecretStoreTest, SaysSoOnceAndKeepsPasswordsForThisRun) {
    const QString service = ServiceName("none");
    QStringList messages;
    PasswordStore store(service);
    store.SetUnavailableHandler([&](const QString& message) { messages.append(message); });
    store.Store("site-1", "10.0.0.5", PASSWORD_A);
    store.Store("site-1", "10.0.0.6", PASSWORD_B);
    // With no service to write to, the wait must still report success, not run into its timeout.
    ASSERT_TRUE(store.WaitForWrites(std::chrono::seconds(20)));
    const QHash<QString, QString> read = FetchAll(store, "site-1", {"10.0.0.5", "10.0.0.6", "10.0.0.9"});
    EXPECT_EQ(read.value("10.0.0.5"), PASSWORD_A);
    EXPECT_EQ(read.value("10.0.0.6"), PASSWORD_B);
    EXPECT_EQ(read.value("10.0.0.9", "not answered"), "");
    // A further change after the first report, which must not add a second message to the count
    // below.
    store.Store("site-1", "10.0.0.7", PASSWORD_A);
    EXPECT_TRUE(store.SessionOnly());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains("No secret store")) << messages[0].toStdString();

    // Nothing outlives the store; a reading store reports too, once.
    PasswordStore next(service);
    int nextMessages = 0;
    next.SetUnavailableHandler([&](const QString&) { ++nextMessages; });
    // The first store is still alive and uses the same service name, yet its passwords do not show
    // here: "" means answered without a password, "x" would mean not answered.
    EXPECT_EQ(FetchAll(next, "site-1", {"10.0.0.5", "10.0.0.6"}).value("10.0.0.5", "x"), "");
    // One message for a fetch of two addresses, and without any write before it.
    EXPECT_EQ(nextMessages, 1);
}

}  // namespace
}  // namespace lt::site
