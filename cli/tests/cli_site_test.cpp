// lan-trevisk-cli with --site: the devices of a site file, the passwords from
// a real secret service (run through site/tests/with-secret-service), the
// devices emulated on loopback.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/tests/cli_process.h"
#include "devsim/emulator.h"
#include "site/password_store.h"
#include "site/site_file.h"

namespace lt::cli::testing {
namespace {

using lt::devsim::DeviceConfig;

constexpr const char* OPEN_CAMERA = "127.0.0.51";     // admin, no password
constexpr const char* GUARDED_CAMERA = "127.0.0.52";  // its password in the store
constexpr const char* UNSTORED_NVR = "127.0.0.53";    // a password the store lacks
// Differs from the 5000 of the other two devices, so a login that works shows that the port came
// from the site file.
constexpr uint16_t GUARDED_PORT = 5052;
// The last letter takes two bytes in UTF-8, so the password must pass through the store and the
// login with its encoding intact.
const QString STORED_PASSWORD = QStringLiteral("Cam#2024-ä");
constexpr const char* UNSTORED_PASSWORD = "Nvr#7";

// The process number keeps test programs that run side by side apart; within one program each
// caller needs a name of its own.
std::string TempPath(const char* name) {
    return ::testing::TempDir() + "lt-cli-site-" + std::to_string(getpid()) + "-" + name;
}

// Keyed by the "address" field, and sorted by it. Text that is no JSON object gives an empty map,
// which the size checks then report together with the output.
std::map<std::string, QJsonObject> DevicesOf(const std::string& json) {
    std::map<std::string, QJsonObject> devices;
    const QJsonObject document = QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
    for (const QJsonValue& value : document["devices"].toArray()) {
        devices[value["address"].toString().toStdString()] = value.toObject();
    }
    return devices;
}

// The type saved is IPC whatever the device is, even for the NVR, so the "NVR" that tests look for
// in the output is not copied from the site file. For an ONVIF camera the callers pass data port 0
// and then set the HTTP port and the protocol.
site::SiteDevice SiteDeviceAt(const char* ip, uint32_t dataPort, const char* user) {
    site::SiteDevice device;
    device.devType = DEV_TYPE_IPC;
    device.ip = ip;
    device.dataPort = dataPort;
    device.userName = user;
    return device;
}

// Sets up three devices with three login situations, a site file that lists them, and one stored
// password. The password is filed under the site's id, so the site has to exist first.
class CliSiteTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_emulator = std::make_unique<lt::devsim::Emulator>(lt::devsim::EmulatorOptions{});
        ASSERT_TRUE(m_emulator->Start());
        Add(OPEN_CAMERA, DEV_TYPE_IPC, 5000, "admin", "");
        Add(GUARDED_CAMERA, DEV_TYPE_IPC, GUARDED_PORT, "installer",
            STORED_PASSWORD.toStdString());
        Add(UNSTORED_NVR, DEV_TYPE_NVR, 5000, "admin", UNSTORED_PASSWORD);

        // The open camera's entry is left without a login name, though the camera's user is admin,
        // so the name is up to the program. Its password is empty as well.
        site::Site site = site::NewSite();
        // The guarded camera's port and login name are known only from here.
        site.devices = {SiteDeviceAt(OPEN_CAMERA, 5000, ""),
                        SiteDeviceAt(GUARDED_CAMERA, GUARDED_PORT, "installer"),
                        SiteDeviceAt(UNSTORED_NVR, 5000, "admin")};
        QString error;
        ASSERT_TRUE(site::SaveSiteFile(QString::fromStdString(m_sitePath), site, &error))
            << error.toStdString();
        // Only the guarded camera gets an entry. The NVR is left out so that its login depends on
        // what the run itself is given.
        StorePassword(site.id, GUARDED_CAMERA, STORED_PASSWORD);
    }
    void TearDown() override { QFile::remove(QString::fromStdString(m_sitePath)); }

    // The user and password given here are what the device accepts, while the program learns its
    // side from the site file, the store or the command.
    void Add(const char* ip, uint32_t kind, uint16_t port, const char* user,
             const std::string& password) {
        DeviceConfig config;
        config.ip = ip;
        config.kind = kind;
        config.version = "V2.0.1";
        config.dataPort = port;
        config.user = user;
        config.password = password;
        const std::string text = ip;
        config.mac = "00:1A:2B:00:01:" + text.substr(text.rfind('.') + 1);
        EXPECT_GE(m_emulator->AddDevice(config), 0) << ip;
    }

    // Through the program's own store, as the desktop program keeps it.
    static void StorePassword(const QString& siteId, const char* ip, const QString& password) {
        // The entry is found again by site id and address together, so both must match what the
        // site file holds.
        site::PasswordStore store;
        bool unavailable = false;
        // Turns an unreachable secret service into a failure that names the script to run the
        // tests with.
        store.SetUnavailableHandler([&](const QString&) { unavailable = true; });
        store.Store(siteId, QString::fromLatin1(ip), password);
        // The write goes on in the background, so it must be finished before the program starts
        // and looks the password up.
        EXPECT_TRUE(store.WaitForWrites(std::chrono::seconds(20)));
        EXPECT_FALSE(unavailable) << "no secret service (site/tests/with-secret-service)";
    }

    std::string m_sitePath = TempPath("site.json");
    std::unique_ptr<lt::devsim::Emulator> m_emulator;
};

TEST_F(CliSiteTest, EveryDeviceOfTheSiteWithItsPortLoginAndStoredPassword) {
    // No address is named, so the list of devices has to come from the site file.
    CliResult result = RunCli({"info", "--site", m_sitePath, "--json", "--timeout", "1"});
    // The NVR's password is in no store and none was given.
    EXPECT_EQ(result.status, 1) << result.out << result.err;
    auto devices = DevicesOf(result.out);
    // ASSERT, because indexing the map below would quietly insert an empty object for an address
    // that is absent.
    ASSERT_EQ(devices.size(), 3u) << result.out;
    EXPECT_TRUE(devices[std::string(OPEN_CAMERA)]["ok"].toBool()) << result.out;
    EXPECT_TRUE(devices[std::string(GUARDED_CAMERA)]["ok"].toBool()) << result.out;
    // The device is listed under its bare address even though its port is not 5000; the port is
    // found in its network values.
    EXPECT_EQ(devices[std::string(GUARDED_CAMERA)]["network"].toObject()["dataPort"].toInt(), GUARDED_PORT);
    EXPECT_FALSE(devices[std::string(UNSTORED_NVR)]["ok"].toBool());
    EXPECT_NE(devices[std::string(UNSTORED_NVR)]["error"].toString().indexOf("login failed"), -1);
}

TEST_F(CliSiteTest, NamedDevicesAndThePasswordForThoseTheStoreLacks) {
    // The out and err fields are texts to be found in the streams. An empty one is found at
    // position 0 of whatever was printed, so it demands nothing.
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string input;
        std::vector<std::string> env;
        int status;
        std::string out;
        std::string err;
    };
    const std::string site = "--site=" + m_sitePath;
    // The statuses tell the stages apart: 0 for a login that worked, 1 for a device that failed, 2
    // for a command refused as wrong usage. The explicit :5000 replaces the site's 5052, where the
    // guarded camera listens, so that row ends in a failed login.
    const std::vector<Case> cases = {
        {"stored password, site's port", {"info", site, GUARDED_CAMERA}, "", {}, 0,
         GUARDED_CAMERA, ""},
        {"not stored, from the environment", {"info", site, UNSTORED_NVR}, "",
         {std::string("LAN_TREVISK_PASSWORD=") + UNSTORED_PASSWORD}, 0, "NVR", ""},
        {"not stored, from stdin", {"info", site, "--password-stdin", UNSTORED_NVR},
         std::string(UNSTORED_PASSWORD) + "\n", {}, 0, "NVR", ""},
        {"the stored one wins over stdin", {"info", site, "--password-stdin", GUARDED_CAMERA},
         "wrong\n", {}, 0, GUARDED_CAMERA, ""},
        {"an explicit port is kept", {"info", site, std::string(GUARDED_CAMERA) + ":5000"}, "",
         {}, 1, "", "login failed"},
        {"no device of the site", {"info", site, "127.0.0.99"}, "", {}, 2, "",
         "127.0.0.99 is no device of the site"},
        {"not for search", {"search", site}, "", {}, 2, "", "--site is not for search"},
        {"not for assign", {"assign", site, "00:1A:2B:00:01:51"}, "", {}, 2, "",
         "--site is not for assign"},
        {"one --ip for every device", {"set-network", site, "--ip", "127.0.0.60"}, "", {}, 2, "",
         "name its address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = c.args;
        args.push_back("--timeout=1");
        CliResult result = RunCli(args, c.input, c.env);
        EXPECT_EQ(result.status, c.status) << result.out << result.err;
        EXPECT_NE(result.out.find(c.out), std::string::npos) << result.out;
        EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
    }
}

// A mixed site: each device reached by the protocol the site saved for it,
// an ONVIF camera at the site's HTTP port (it has no data port) with its
// stored password, without --protocol; a --protocol given too picks the
// site's devices of that protocol and refuses a named one of the other.
TEST_F(CliSiteTest, EachDeviceByTheProtocolTheSiteSavedForIt) {
    // This camera comes on top of the three from SetUp, which keep running but are mostly left out
    // of the site made here.
    DeviceConfig config;
    config.protocols = lt::devsim::Protocols::Onvif;
    config.ip = "127.0.0.41";
    config.httpPort = 0;
    config.password = "Onvif#41";
    const int camera = m_emulator->AddDevice(config);
    ASSERT_GE(camera, 0);
    site::Site site = site::NewSite();
    site::SiteDevice device = SiteDeviceAt("127.0.0.41", 0, "admin");
    // The port is known once the camera has been added, so the camera comes first and the site
    // file after it.
    device.httpPort = m_emulator->HttpPort(camera);
    device.protocol = discovery::ProtocolKind::Onvif;
    // Two of the four emulated devices are listed. Finding exactly two in the output shows that
    // the file decides, not what happens to answer.
    site.devices = {SiteDeviceAt(OPEN_CAMERA, 5000, ""), device};
    QString error;
    const std::string path = TempPath("onvif-site.json");
    ASSERT_TRUE(site::SaveSiteFile(QString::fromStdString(path), site, &error))
        << error.toStdString();
    // This site has its own id, so the entry made in SetUp does not serve it.
    StorePassword(site.id, "127.0.0.41", "Onvif#41");

    CliResult result = RunCli({"info", "--site", path, "--json"});
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    std::map<std::string, QJsonObject> devices = DevicesOf(result.out);
    EXPECT_EQ(devices.size(), 2u) << result.out;
    const QJsonObject info = devices["127.0.0.41"];
    EXPECT_TRUE(info["ok"].toBool()) << result.out;
    EXPECT_EQ(info["protocol"].toString(), "onvif");
    EXPECT_EQ(info["network"].toObject()["httpPort"].toInt(), m_emulator->HttpPort(camera));
    EXPECT_TRUE(devices[OPEN_CAMERA]["ok"].toBool()) << result.out;
    EXPECT_NE(devices[OPEN_CAMERA]["protocol"].toString(), "onvif");

    // The reached field holds the addresses expected in the JSON. It stays empty for the refused
    // row, where no device may be listed at all.
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
        std::vector<std::string> reached;
        const char* err;
    };
    const Case cases[] = {
        {"--protocol onvif: the site's cameras", {"--protocol", "onvif"}, 0, {"127.0.0.41"}, ""},
        {"--protocol native: the others", {"--protocol", "native"}, 0, {OPEN_CAMERA}, ""},
        {"a named device of the other protocol", {"--protocol", "onvif", OPEN_CAMERA}, 2, {},
         "is a native device in the site"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"info", "--site", path, "--json"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        result = RunCli(args);
        EXPECT_EQ(result.status, c.status) << result.out << result.err;
        std::vector<std::string> reached;
        // The map is sorted by address, so the list can be compared directly whatever order the
        // program finished in.
        for (const auto& [address, shown] : DevicesOf(result.out)) {
            EXPECT_TRUE(shown["ok"].toBool()) << result.out;
            reached.push_back(address);
        }
        EXPECT_EQ(reached, c.reached);
        EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
    }
    // One file goes to devices of one protocol: the upgrade names it.
    result = RunCli({"upgrade", "--site", path, "--file", path, "--json"});
    // The site file also serves as the --file argument. No real image is needed, as the command is
    // refused for its usage, with 2.
    EXPECT_EQ(result.status, 2) << result.out << result.err;
    EXPECT_NE(result.err.find("give --protocol onvif"), std::string::npos) << result.err;
    QFile::remove(QString::fromStdString(path));
}

// The secret store changes for a camera only once a login with its new
// password worked; one that said it took the password but kept the old one
// keeps its old entry.
TEST_F(CliSiteTest, SetPasswordStoresTheNewOneOnlyWhereItHolds) {
    site::Site site = site::NewSite();
    // Keeps each camera's index under its address, for the look at the emulator's own state at the
    // end.
    std::map<std::string, int> cameras;
    for (const char* ip : {"127.0.0.42", "127.0.0.43"}) {
        DeviceConfig config;
        config.protocols = lt::devsim::Protocols::Onvif;
        config.ip = ip;
        config.httpPort = 0;
        config.password = "Onvif#old";
        config.faults.onvifIgnoreSetUser = std::string(ip) == "127.0.0.43";
        cameras[ip] = m_emulator->AddDevice(config);
        ASSERT_GE(cameras[ip], 0);
        site::SiteDevice device = SiteDeviceAt(ip, 0, "admin");
        device.httpPort = m_emulator->HttpPort(cameras[ip]);
        device.protocol = discovery::ProtocolKind::Onvif;
        site.devices.push_back(device);
    }
    QString error;
    const std::string path = TempPath("password-site.json");
    ASSERT_TRUE(site::SaveSiteFile(QString::fromStdString(path), site, &error))
        << error.toStdString();
    // Both cameras start with the same stored password, so any later difference between their
    // entries comes from the run.
    for (const auto& [ip, camera] : cameras) {
        StorePassword(site.id, ip.c_str(), "Onvif#old");
    }

    // The current password comes from the store; the second line is for
    // devices it lacks.
    CliResult result = RunCli({"set-password", "--site", path, "--protocol", "onvif",
                               "--password-stdin", "--json"},
                              "Onvif#new\nunused\n");
    // Removed right after the run, because a failing ASSERT further down would leave the test
    // before a cleanup at its end.
    QFile::remove(QString::fromStdString(path));
    EXPECT_EQ(result.status, 1) << result.out << result.err;
    auto devices = DevicesOf(result.out);
    EXPECT_TRUE(devices["127.0.0.42"]["ok"].toBool()) << result.out;
    EXPECT_FALSE(devices["127.0.0.43"]["ok"].toBool()) << result.out;

    // A new store object in the test's own process reads what the program wrote from another
    // process.
    site::PasswordStore store;
    QHash<QString, QString> stored;
    bool answered = false;
    // The answer arrives through this callback, which fills the two locals by reference, so they
    // must live until it has run.
    store.FetchAll(site.id, {"127.0.0.42", "127.0.0.43"}, [&](const QHash<QString, QString>& got) {
        stored = got;
        answered = true;
    });
    QDeadlineTimer deadline(std::chrono::seconds(20));
    // The answer needs a running event loop, and a test has none of its own. The deadline of 20 s
    // turns a silent service into a failed ASSERT instead of a hang.
    while (!answered && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    ASSERT_TRUE(answered);
    EXPECT_EQ(stored.value("127.0.0.42"), "Onvif#new");
    EXPECT_EQ(stored.value("127.0.0.43"), "Onvif#old");
    EXPECT_EQ(m_emulator->Snapshot(cameras["127.0.0.42"]).config.password, "Onvif#new");
    EXPECT_EQ(m_emulator->Snapshot(cameras["127.0.0.43"]).config.password, "Onvif#old");
}

// A site without devices gives the command nothing to work on: that is no
// success, in either output form.
TEST_F(CliSiteTest, ASiteWithoutDevicesReachesNoDeviceAndFails) {
    const std::string path = TempPath("empty.json");
    QString error;
    ASSERT_TRUE(site::SaveSiteFile(QString::fromStdString(path), site::NewSite(), &error))
        << error.toStdString();
    // The second entry is there to leave --json out: with just a timeout the program prints its
    // plain text.
    for (const char* format : {"--json", "--timeout=1"}) {
        SCOPED_TRACE(format);
        CliResult result = RunCli({"info", "--site", path, format});
        // Status 1, not 2: the command was well formed and the file could be read.
        EXPECT_EQ(result.status, 1) << result.out << result.err;
    }
    QFile::remove(QString::fromStdString(path));
}

TEST_F(CliSiteTest, RefusedSiteFileIsAnErrorAndStaysAsItWas) {
    struct Case {
        const char* what;
        QByteArray bytes;
        const char* message;
    };
    // The first text breaks off inside a key, so it is no JSON at all. The second is complete, and
    // its version 99 is what gets it refused.
    const std::vector<Case> cases = {
        {"damaged", "{\"format\": \"lan-trevisk-site\", \"vers", "damaged"},
        {"newer", R"({"format": "lan-trevisk-site", "version": 99, "id": "x", "devices": [],
                      "log": []})",
         "newer"},
    };
    const std::string path = TempPath("refused.json");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile file(QString::fromStdString(path));
        // Truncate drops the text of the row before. The file is closed after writing so that the
        // bytes are on disk when the program opens it.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.bytes);
        file.close();
        for (const char* format : {"--json", "--timeout=1"}) {
            // The command is one that would act on devices, so a file that was half accepted could
            // have had effects.
            CliResult result = RunCli({"restart", "--site", path, format});
            EXPECT_EQ(result.status, 1) << result.out << result.err;
            EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
            EXPECT_NE(result.err.find(path), std::string::npos) << result.err;
        }
        // Read again after both runs and compared byte for byte, so a repair or a rewrite by the
        // program would show.
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), c.bytes);
    }
    QFile::remove(QString::fromStdString(path));
    // The path was just removed, so this is the third reason a site cannot be read, with a message
    // of its own.
    CliResult missing = RunCli({"info", "--site", path});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("does not exist"), std::string::npos) << missing.err;
}

// What is no site file is refused at once: a FIFO would wait for a writer
// for ever (with Ctrl+C blocked), a device or a huge file would be read
// until memory runs out.
TEST_F(CliSiteTest, OnlyARegularFileOfBoundedSizeIsReadAsASite) {
    // mkfifo fails when the name exists, so the process number in the path matters here too.
    const std::string fifo = TempPath("site.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string huge = TempPath("huge.json");
    {
        // One byte past the bound is the smallest size that has to be refused. The inner block
        // closes the file before the program looks at it.
        QFile file(QString::fromStdString(huge));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Sparse: it takes no room on the disk.
        ASSERT_TRUE(file.resize(site::MAX_SITE_FILE_SIZE + 1));
    }
    const struct {
        const char* what;
        std::string path;
        const char* message;
    } cases[] = {
        {"a FIFO", fifo, "not a regular file"},
        {"a device", "/dev/zero", "not a regular file"},
        {"larger than the bound", huge, "larger than 64 MiB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Run through CliProcess because RunCli offers no limit of its own and would wait for the
        // default of 90 s.
        CliProcess cli({"info", "--site", c.path, "--timeout=1"});
        // A bound on a hang, not a speed goal: the refusal comes at once.
        const int status = cli.Finish(std::chrono::seconds(30));
        EXPECT_EQ(status, 1) << cli.Out() << cli.Err();
        EXPECT_NE(cli.Err().find(c.message), std::string::npos) << cli.Err();
        EXPECT_NE(cli.Err().find(c.path), std::string::npos) << cli.Err();
    }
    unlink(fifo.c_str());
    QFile::remove(QString::fromStdString(huge));
}

}  // namespace
}  // namespace lt::cli::testing
