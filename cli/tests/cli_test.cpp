// lan-trevisk-cli as a user runs it: the real program against emulated
// devices on loopback, searching by its own broadcast inside this test's
// network namespace (scripts/netns-run), where a veth pair of its own is the
// only interface that can broadcast.

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli/tests/cli_process.h"
#include "devsim/emulator.h"
#include "devsim/firmware_image.h"

namespace lt::cli::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using lt::devsim::DeviceConfig;

// Written with its prefix length, as "ip addr add" takes it. It goes to one end of the pair,
// ltcli0.
constexpr const char* LAN_ADDRESS = "10.213.0.1/24";
// A kind the program has no name for: a search lists it as "Unknown" with this number as its
// devType, and a restart of it is refused.
constexpr uint32_t UNKNOWN_KIND = 0x48519999;

// Only in a namespace this test owns: not the first process's, and nothing in
// sight but loopback and the veth pair made here.
bool InOwnNamespace() {
    // Two conditions must hold: this network namespace differs from that of process 1, and no
    // interface is present beyond the three names allowed.
    struct stat self {};
    struct stat init {};
    if (stat("/proc/self/ns/net", &self) != 0) {
        return false;
    }
    // The same inode on the same device means the same namespace. Where process 1 may not be
    // inspected, stat fails, this test is passed over and the list of interfaces decides.
    if (stat("/proc/1/ns/net", &init) == 0 && self.st_ino == init.st_ino &&
        self.st_dev == init.st_dev) {
        return false;
    }
    // Asked of the kernel: /sys may show another namespace's interfaces.
    struct if_nameindex* interfaces = if_nameindex();
    if (interfaces == nullptr) {
        return false;
    }
    bool own = true;
    // The kernel's list ends with an entry of index 0. The pair's names are allowed because an
    // earlier test program in the same namespace may have made it already.
    for (struct if_nameindex* i = interfaces; i->if_index != 0; ++i) {
        std::string name = i->if_name;
        own = own && (name == "lo" || name == "ltcli0" || name == "ltcli1");
    }
    if_freenameindex(interfaces);
    return own;
}

// A pair that exists counts as done, so several test programs can share one namespace. A failing
// command gives false, and the fixture's tests are then skipped.
bool MakeLan() {
    if (if_nametoindex("ltcli0") != 0) {
        return true;
    }
    // Both ends are brought up, because one end of a veth pair has no carrier while its peer is
    // down. The && chain stops at the first command that fails.
    std::string commands = std::string("ip link add ltcli0 type veth peer name ltcli1") +
                           " && ip addr add " + LAN_ADDRESS + " dev ltcli0" +
                           " && ip link set ltcli0 up && ip link set ltcli1 up";
    return std::system((commands + " >/dev/null 2>&1").c_str()) == 0;
}

// The process number keeps programs that run at the same time from sharing a folder, which
// TearDownTestSuite removes as a whole.
std::string FirmwareDir() {
    return ::testing::TempDir() + "lt-cli-firmware-" + std::to_string(getpid());
}

// Text that is not one JSON object, such as a document with progress lines mixed in, gives an
// empty object. Its fields then read as false, 0 or an empty string.
QJsonObject JsonOf(const std::string& text) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

// The program's staging folder under the build's LT_STAGE_DIR. The tests look into it while a run
// is going on and after it has ended.
std::string StagingFolder() { return std::string(LT_STAGE_DIR) + "/TMP"; }

// The files a program staged for `tail` ("<ip><suffix>"), whatever its
// program's and job's prefix.
std::vector<std::string> StagedFor(const std::string& tail) {
    // Returns plain file names without the folder, so callers that need a path put StagingFolder
    // in front.
    std::vector<std::string> found;
    std::error_code error;
    // With an error code given, a folder that does not exist yields an empty list instead of an
    // exception.
    for (const auto& entry : fs::directory_iterator(StagingFolder(), error)) {
        const std::string name = entry.path().filename().string();
        // The name must begin with "lt-" and end with a dash and the tail. The dash keeps the tail
        // "27.0.0.13.2.0.img" from matching a name made for 127.0.0.13. The size test comes first
        // so that the subtraction cannot go below zero.
        if (name.rfind("lt-", 0) == 0 && name.size() > tail.size() &&
            name.compare(name.size() - tail.size() - 1, std::string::npos, "-" + tail) == 0) {
            found.push_back(name);
        }
    }
    return found;
}

// The key is "ip" for a search and "address" for commands on devices. Two entries with the same
// key collapse into one, so a caller looking for duplicates must count the array itself.
std::map<std::string, QJsonObject> DevicesByAddress(const QJsonObject& document, const char* key) {
    std::map<std::string, QJsonObject> devices;
    for (const QJsonValue& value : document["devices"].toArray()) {
        devices[value.toObject()[key].toString().toStdString()] = value.toObject();
    }
    return devices;
}

// The namespace, the interface pair and the firmware files are made once for the suite, while each
// test gets a new emulator with the same six devices. A test that changes a device therefore
// cannot affect the next one.
class CliTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The order matters: MakeLan adds interfaces, so it may run only after InOwnNamespace has
        // said that this is not the machine's own network.
        s_ready = InOwnNamespace() && MakeLan();
        if (s_ready) {
            std::string error;
            // An empty result means the files were not written, and the suite is then treated as
            // not ready.
            s_ready = !lt::devsim::WriteSampleFirmware(FirmwareDir(), 256 * 1024, &error).empty();
            // Long enough on a slow link to show its progress.
            std::vector<uint8_t> big = lt::devsim::BuildFirmware(DEV_TYPE_IPC, "V2.2.0", 4 << 20);
            // 4 << 20 is 4 MiB, about 2 s on a link of 2 MiB/s and 8 s on one of 512 KiB/s. The
            // stream is a temporary, so the file is flushed and closed when this statement ends.
            std::ofstream(FirmwareDir() + "/IPC_V2.2.0.img", std::ios::binary)
                .write(reinterpret_cast<const char*>(big.data()),
                       static_cast<std::streamsize>(big.size()));
        }
    }
    // This runs for a skipped suite too; remove_all does not mind a folder that was never made.
    static void TearDownTestSuite() { fs::remove_all(FirmwareDir()); }

    void SetUp() override {
        if (!s_ready) {
            // A skip in SetUp also keeps the test body from running, so the bodies can rely on
            // m_emulator being set.
            GTEST_SKIP() << "runs only in a network namespace of its own (scripts/netns-run)";
        }
        lt::devsim::EmulatorOptions options;
        options.discovery.replyMode = lt::devsim::ReplyMode::Unicast;
        m_emulator = std::make_unique<lt::devsim::Emulator>(options);
        ASSERT_TRUE(m_emulator->Start());
        // The search tests count these six devices, so adding one here changes "6 device(s) found"
        // and the sizes they expect. Tests that need more devices must use other addresses.
        m_camera = Add("127.0.0.11", DEV_TYPE_IPC, "V2.0.1");
        // The one device with a login of its own. A run without its user and password fails there
        // with "login failed".
        m_guarded = Add("127.0.0.12", DEV_TYPE_IPC, "V2.0.0", [](DeviceConfig& c) {
            c.user = "installer";
            c.password = "Cam#2024";
        });
        m_dvr = Add("127.0.0.21", DEV_TYPE_DVR, "V3.1.0");
        m_nvr = Add("127.0.0.31", DEV_TYPE_NVR, "V4.2.0");
        // Starts with the same version as the NVR before it but breaks off an upgrade at 60
        // percent, so a single run can show success and failure side by side.
        m_failingNvr = Add("127.0.0.32", DEV_TYPE_NVR, "V4.2.0",
                           [](DeviceConfig& c) { c.faults.failUpgradeAtPercent = 60; });
        m_unknown = Add("127.0.0.41", UNKNOWN_KIND, "X0.1");
    }

    // A default argument takes no part in deducing a template type, so Change needs a default type
    // too. The lambda captures nothing and therefore converts to that function pointer.
    template <typename Change = void (*)(DeviceConfig&)>
    int Add(const std::string& ip, uint32_t kind, const std::string& version,
            Change change = [](DeviceConfig&) {}) {
        DeviceConfig config;
        config.ip = ip;
        config.kind = kind;
        config.version = version;
        config.dataPort = 5000;
        config.mac = "00:1A:2B:00:00:" + ip.substr(ip.rfind('.') + 1);
        // Short times for restart and installation, so that a run waiting for a device to come
        // back ends quickly.
        config.rebootMs = 300;
        config.installMs = 200;
        // Applied last, so a test can override what is set above or add a fault.
        change(config);
        int index = m_emulator->AddDevice(config);
        EXPECT_GE(index, 0) << ip;
        return index;
    }

    std::string Firmware(const std::string& name) const { return FirmwareDir() + "/" + name; }

    lt::devsim::DeviceSnapshot Snapshot(int device) const { return m_emulator->Snapshot(device); }

    // Matches the start of a line, so "Upgrade" finds the request whatever details follow it. A
    // full line such as "SetIPCConfig 0x5330" works as well.
    bool Operation(int device, const std::string& name) const {
        for (const std::string& line : m_emulator->Operations(device)) {
            if (line.rfind(name, 0) == 0) {
                return true;
            }
        }
        return false;
    }

    // Shared by the tests of the suite and false until SetUpTestSuite has succeeded, so a setup
    // that fails leads to skips.
    static inline bool s_ready = false;
    std::unique_ptr<lt::devsim::Emulator> m_emulator;
    int m_camera = -1, m_guarded = -1, m_dvr = -1, m_nvr = -1, m_failingNvr = -1, m_unknown = -1;
};

// One run of the program and what it must give. An empty out or err matches whatever was printed.
// The last two fields have defaults, so rows without input or environment can leave them off.
struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string out;  // a text standard output holds
    std::string err;  // a text standard error holds
    std::string input = "";
    std::vector<std::string> env = {};
};

// Runs the rows one after another against the same devices, so a row sees what the rows before it
// changed.
void Check(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CliResult result = RunCli(c.args, c.input, c.env);
        EXPECT_EQ(result.status, c.status) << result.out << result.err;
        EXPECT_NE(result.out.find(c.out), std::string::npos) << result.out;
        EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
        // A run that succeeded must also be silent on standard error. The search above cannot show
        // that, since an empty text is found in anything.
        if (c.status == 0) {
            EXPECT_EQ(result.err, "");
        }
    }
}

// Wrong usage never reaches a device: 2, with the reason on stderr.
TEST(CliUsage, WrongUsageExitsWithTwo) {
    const std::string quick = "--timeout=1";
    Check({
        {"no command", {}, 2, "", "no command"},
        {"unknown command", {"frobnicate"}, 2, "", "unknown command 'frobnicate'"},
        {"no address", {"info"}, 2, "", "needs at least one device address"},
        {"no address (bad octet)", {"info", "300.1.1.1"}, 2, "", "'300.1.1.1' is no device"},
        {"bad port", {"info", "127.0.0.11:70000"}, 2, "", "is no device address"},
        {"port 0", {"info", "127.0.0.11:0"}, 2, "", "is no device address"},
        {"password as argument", {"info", "--password", "x", "127.0.0.11"}, 2, "",
         "--password-stdin"},
        {"password=...", {"info", "--password=x", "127.0.0.11"}, 2, "", "never taken"},
        {"restore unconfirmed", {"restore", "127.0.0.11"}, 2, "", "--yes"},
        {"upgrade without file", {"upgrade", "127.0.0.11"}, 2, "", "--file"},
        {"set-network without change", {"set-network", "127.0.0.11"}, 2, "", "at least one of"},
        {"set-network two devices", {"set-network", "--ip", "1.2.3.4", "127.0.0.11", "127.0.0.21"},
         2, "", "one device address"},
        {"set-network bad ip", {"set-network", "127.0.0.11", "--ip", "1.2.3"}, 2, "",
         "--ip needs a dotted-quad"},
        {"set-network port 0", {"set-network", "127.0.0.11", "--http-port", "0"}, 2, "",
         "--http-port needs a port"},
        {"broadcast with address", {"set-network", "--broadcast", "X", "--ip", "1.2.3.4", "1.1.1.1"},
         2, "", "takes no device address"},
        {"csv outside search", {"info", "--csv", "127.0.0.11"}, 2, "", "--csv is for search"},
        {"search with address", {"search", "127.0.0.11"}, 2, "", "search takes no device"},
        {"unknown protocol", {"search", "--protocol", "sdk"}, 2, "",
         "--protocol needs native, onvif or all"},
        {"protocol all outside search", {"info", "--protocol", "all", "127.0.0.11"}, 2, "",
         "--protocol all is for search only"},
        {"protocol for assign", {"assign", "--protocol", "onvif", "--first", "10.0.0.2", "--mask",
                                  "255.255.255.0", "--gateway", "10.0.0.1", "M"},
         2, "", "--protocol is not for assign"},
        {"ONVIF upgrade without a model",
         {"upgrade", "--file", "f", "--protocol", "onvif", "127.0.0.11"}, 2, "",
         "an ONVIF image names no model"},
        {"ONVIF broadcast", {"set-network", "--protocol", "onvif", "--broadcast", "M", "--ip",
                             "1.2.3.4"},
         2, "", "--broadcast is for native devices"},
        {"ONVIF data port", {"set-network", "--protocol", "onvif", "127.0.0.11", "--data-port",
                             "6000"},
         2, "", "has no data port"},
        {"wait for a native set-network", {"set-network", "127.0.0.11", "--ip", "1.2.3.4",
                                           "--wait", "5"},
         2, "", "for assign only"},
        {"jobs 0", {"info", "--jobs", "0", "127.0.0.11"}, 2, "", "--jobs needs a whole number"},
        {"jobs text", {"info", "--jobs", "many", "127.0.0.11"}, 2, "", "--jobs needs"},
        {"value missing", {"info", "127.0.0.11", "--user"}, 2, "", "--user needs a value"},
        {"same device twice", {"info", "127.0.0.11", "127.0.0.11:5000"}, 2, "", "named twice"},
        {"empty stdin", {"info", quick, "--password-stdin", "127.0.0.11"}, 2, "",
         "standard input holds no line"},
        {"assign without first", {"assign", "--mask", "255.255.255.0", "--gateway", "1.1.1.1", "M"},
         2, "", "needs --first, --mask and --gateway"},
        {"assign with --ip", {"assign", "--first", "1.1.1.5", "--mask", "255.255.255.0",
                              "--gateway", "1.1.1.1", "--ip", "1.1.1.9", "M"},
         2, "", "not --ip"},
        {"assign mask with a hole", {"assign", "--first", "1.1.1.5", "--mask", "255.0.255.0",
                                     "--gateway", "1.1.1.1", "M"},
         2, "", "--mask must be a run of ones"},
        {"assign without MAC", {"assign", "--first", "1.1.1.5", "--mask", "255.255.255.0",
                                "--gateway", "1.1.1.1"},
         2, "", "at least one MAC"},
        {"assign MAC twice", {"assign", "--first", "1.1.1.5", "--mask", "255.255.255.0",
                              "--gateway", "1.1.1.1", "M", "M"},
         2, "", "M is named twice"},
        {"assign MAC twice in other spellings",
         {"assign", "--first", "1.1.1.5", "--mask", "255.255.255.0", "--gateway", "1.1.1.1",
          "00:1A:2B:00:01:51", "00-1a-2b-00-01-51"},
         2, "", "00-1a-2b-00-01-51 is named twice"},
        {"dry-run outside assign", {"info", "--dry-run", "127.0.0.11"}, 2, "", "for assign only"},
        {"version", {"--version"}, 0, "lan-trevisk-cli 0.1", ""},
        {"help", {"--help"}, 0, "usage: lan-trevisk-cli COMMAND", ""},
    });
}

// The main paths and errors that leave the devices as they are.
TEST_F(CliTest, CommandsThatChangeNothing) {
    // Bounds the wait at addresses where nothing answers, such as 127.0.0.99.
    const std::string quick = "--timeout=1";
    const std::string ipc = Firmware("IPC_V2.1.0.img");
    // The csv row joins the heading and the start of the first data line in one text, so it fixes
    // the names and order of the columns and also which device comes first. In the row where one
    // of two fails, the good device is on standard output and the bad one on standard error, with
    // status 1 for the run.
    Check({
        {"search for people", {"search", "--idle", "1"}, 0, "6 device(s) found", ""},
        {"search as csv", {"search", "--idle=1", "--csv"}, 0,
         "kind,ip,mac,mask,gateway,dns,data_port,http_port,version,device_id,protocol,also_onvif\n"
         "IPC,127.0.0.11", ""},
        {"info", {"info", quick, "127.0.0.11", "127.0.0.21:5000"}, 0, "127.0.0.21:5000: DVR", ""},
        {"info of a device of unknown kind", {"info", quick, "127.0.0.41"}, 0,
         "network:  not readable", ""},
        {"wrong password", {"info", quick, "127.0.0.12"}, 1, "", "127.0.0.12: login failed"},
        {"password on stdin", {"info", quick, "--user", "installer", "--password-stdin", "127.0.0.12"},
         0, "serial:", "", "Cam#2024\n"},
        {"password in the environment", {"info", quick, "--user=installer", "127.0.0.12"}, 0,
         "127.0.0.12: IPC", "", "", {"LAN_TREVISK_PASSWORD=Cam#2024"}},
        {"one of two fails", {"info", quick, "127.0.0.11", "127.0.0.99"}, 1, "127.0.0.11: IPC",
         "127.0.0.99: login failed"},
        {"restart of an unknown kind", {"restart", quick, "127.0.0.41"}, 1, "",
         "unknown kind"},
        {"firmware missing", {"upgrade", quick, "--file", "/nonexistent/x.img", "127.0.0.11"}, 1,
         "", "cannot read /nonexistent/x.img"},
        {"not firmware", {"upgrade", quick, "--file", Firmware("not_firmware.img"), "127.0.0.11"},
         1, "", "is no firmware file"},
        {"kind mismatch", {"upgrade", quick, "--file", ipc, "127.0.0.21", "127.0.0.41"}, 1, "",
         "127.0.0.21: the file is IPC firmware; this device is DVR"},
        {"broadcast to an unknown MAC",
         {"set-network", "--idle", "1", "--broadcast", "00:00:00:00:00:00", "--http-port", "81"}, 1,
         "", "no device with this MAC"},
    });
    // The rows above tried an upgrade on these three and a restart on the unknown one. The
    // emulator's own record shows that none of it got through.
    for (int device : {m_camera, m_dvr, m_unknown}) {
        EXPECT_EQ(Snapshot(device).rebootCount, 0);
        EXPECT_FALSE(Operation(device, "Upgrade"));
    }
}

TEST_F(CliTest, SearchAsJsonListsEveryDeviceOnce) {
    CliResult result = RunCli({"search", "--json", "--idle", "1"});
    ASSERT_EQ(result.status, 0) << result.err;
    QJsonObject document = JsonOf(result.out);
    EXPECT_EQ(document["command"].toString(), "search");
    EXPECT_TRUE(document["ok"].toBool());
    auto devices = DevicesByAddress(document, "ip");
    ASSERT_EQ(devices.size(), 6u) << result.out;
    // The map would hide a device listed twice, so the array is counted as well.
    EXPECT_EQ(document["devices"].toArray().size(), 6);
    const QJsonObject& dvr = devices["127.0.0.21"];
    EXPECT_EQ(dvr["kind"].toString(), "DVR");
    EXPECT_EQ(dvr["mac"].toString(), "00:1A:2B:00:00:21");
    EXPECT_EQ(dvr["dataPort"].toInt(), 5000);
    EXPECT_EQ(dvr["version"].toString(), "V3.1.0");
    EXPECT_EQ(dvr["protocol"].toString(), "native");
    EXPECT_FALSE(dvr["alsoOnvif"].toBool());
    // A kind without a name is still listed, with its raw number beside the word, so that the
    // device is not lost from the result.
    EXPECT_EQ(devices["127.0.0.41"]["kind"].toString(), "Unknown");
    EXPECT_EQ(devices["127.0.0.41"]["devType"].toInteger(), UNKNOWN_KIND);
}

// The search port is not shared: a search that cannot have it says so
// instead of listing no devices.
TEST_F(CliTest, SearchPortTakenIsAnError) {
    // The zeroed address is INADDR_ANY, so the port is taken on the local addresses in general.
    // The socket stays open until both runs are over, so each meets the same obstacle.
    int holder = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(18153);
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    CliResult plain = RunCli({"search", "--idle", "1"});
    CliResult json = RunCli({"search", "--json", "--idle", "1"});
    close(holder);
    EXPECT_EQ(plain.status, 1);
    EXPECT_NE(plain.err.find("search port 18153 is in use"), std::string::npos) << plain.err;
    // The JSON form must fail too: a script that reads just the document finds ok as false.
    EXPECT_EQ(json.status, 1);
    EXPECT_FALSE(JsonOf(json.out)["ok"].toBool());
}

// A search that cannot send, in a network namespace of its own with no
// interface up: it says that nothing was sent and why, and exits 1, instead
// of reporting an empty LAN.
TEST(CliSearch, ASearchThatCouldNotSendSaysWhyAndFails) {
    // Making a network namespace takes privileges. For a normal user --map-root-user adds a user
    // namespace that grants them inside it.
    const std::string unshare =
        std::string("unshare --net") + (geteuid() == 0 ? "" : " --map-root-user");
    // Tried with a command that does nothing, so a machine that forbids namespaces leads to a skip
    // and not to a failure of the program under test.
    if (std::system((unshare + " true >/dev/null 2>&1").c_str()) != 0) {
        GTEST_SKIP() << "no network namespace can be made here";
    }
    struct Case {
        const char* name;
        const char* args;
    } cases[] = {
        {"search", "search --idle 1"},
        {"search as json", "search --json --idle 1"},
        {"broadcast network change", "set-network --idle 1 --broadcast 00:1A:2B:00:00:11 --http-port 81"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both streams go into one pipe, so the reason is found wherever the program prints it.
        // Each run gets a new namespace, in which even loopback is down.
        const std::string command = unshare + " " + LT_CLI_PATH + " " + c.args + " 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string out;
        char chunk[512];
        // Read to the end before pclose, so that the program can finish writing and its exit
        // status is its own.
        while (size_t n = fread(chunk, 1, sizeof chunk, pipe)) {
            out.append(chunk, n);
        }
        const int status = pclose(pipe);
        // A program ended by a signal has no exit status to compare. Otherwise the status comes
        // through unchanged, as unshare replaces itself with the program.
        ASSERT_TRUE(WIFEXITED(status)) << out;
        EXPECT_EQ(WEXITSTATUS(status), 1) << out;
        EXPECT_NE(out.find("the search sent nothing: no network interface that can broadcast is up"),
                  std::string::npos)
            << out;
        // A line with a count would read as a search that worked and found nothing.
        EXPECT_EQ(out.find("device(s) found"), std::string::npos) << out;
        if (std::string(c.args).find("--json") != std::string::npos) {
            // The message on standard error may stand before the document in the joined output, so
            // parsing begins at the first brace.
            const size_t start = out.find('{');
            ASSERT_NE(start, std::string::npos) << out;
            EXPECT_FALSE(JsonOf(out.substr(start))["ok"].toBool()) << out;
        }
    }
}

TEST_F(CliTest, InfoAsJson) {
    CliResult result = RunCli({"info", "--json", "--timeout", "1", "127.0.0.31", "127.0.0.99"});
    EXPECT_EQ(result.status, 1);
    auto devices = DevicesByAddress(JsonOf(result.out), "address");
    const QJsonObject& nvr = devices["127.0.0.31"];
    EXPECT_TRUE(nvr["ok"].toBool());
    EXPECT_EQ(nvr["kind"].toString(), "NVR");
    // The version is called firmwareVersion here, where a search calls it version, and the address
    // values sit in a nested network object.
    EXPECT_EQ(nvr["firmwareVersion"].toString(), "V4.2.0");
    EXPECT_EQ(nvr["mac"].toString(), "00:1A:2B:00:00:31");
    EXPECT_EQ(nvr["network"].toObject()["ip"].toString(), "127.0.0.31");
    EXPECT_EQ(nvr["network"].toObject()["dataPort"].toInt(), 5000);
    EXPECT_FALSE(devices["127.0.0.99"]["ok"].toBool());
    EXPECT_NE(devices["127.0.0.99"]["error"].toString().indexOf("login failed"), -1);
}

TEST_F(CliTest, RestartAndRestoreReachTheDevicesAndLogOut) {
    Check({
        {"restart", {"restart", "--timeout=1", "127.0.0.11", "127.0.0.21"}, 0,
         "127.0.0.21: restarting", ""},
        {"restore", {"restore", "--yes", "--timeout=1", "127.0.0.31"}, 0,
         "127.0.0.31: factory settings restored", ""},
    });
    // The two kinds are restarted by different requests: the camera through a configuration
    // command, the recorder through RebootDVR.
    EXPECT_TRUE(Operation(m_camera, "SetIPCConfig 0x5330"));
    EXPECT_TRUE(Operation(m_dvr, "RebootDVR"));
    EXPECT_TRUE(Operation(m_nvr, "RestoreConfig"));
    // The restore sends no restart request of its own to the recorder.
    EXPECT_FALSE(Operation(m_nvr, "RebootDVR"));
    // The emulator may notice the end of a session slightly after the program has exited, so the
    // count is waited for instead of read once.
    for (int device : {m_camera, m_dvr, m_nvr}) {
        EXPECT_TRUE(m_emulator->WaitFor(
            device, [](const auto& s) { return s.sessions == 0; }, 10s));
    }
}

// A device that takes the login but refuses the command: the run says so
// with the reason and exits 1, and the device was not restarted.
TEST_F(CliTest, RestartAndRestoreThatTheDeviceRefusesFail) {
    // An address outside the six of SetUp. The login works here and just the commands are refused.
    int refusing = Add("127.0.0.23", DEV_TYPE_DVR, "V3.1.0",
                       [](DeviceConfig& c) { c.faults.refuseCommands = true; });
    // The refusal comes first in the list, yet the camera after it must still be restarted: one
    // device's failure does not end the run for the others.
    Check({
        {"restart", {"restart", "--timeout=1", "127.0.0.23", "127.0.0.11"}, 1,
         "127.0.0.11: restarting", "127.0.0.23: restart failed: the device did not confirm"},
        {"restore", {"restore", "--yes", "--timeout=1", "127.0.0.23"}, 1, "",
         "127.0.0.23: factory restore failed: the device did not confirm"},
    });
    CliResult json = RunCli({"restart", "--json", "--timeout=1", "127.0.0.23"});
    EXPECT_EQ(json.status, 1);
    // Copied, not held by reference, because the map it comes from is a temporary.
    const QJsonObject device = DevicesByAddress(JsonOf(json.out), "address")["127.0.0.23"];
    EXPECT_FALSE(device["ok"].toBool()) << json.out;
    EXPECT_NE(device["error"].toString().indexOf("did not confirm"), -1) << json.out;
    // The emulator confirms that the failure reported is true and that no restart happened behind
    // it.
    EXPECT_EQ(Snapshot(refusing).rebootCount, 0);
}

TEST_F(CliTest, SetNetworkThroughTheLoginAndByBroadcast) {
    // This change goes through a login to an address. The one below finds its camera by MAC
    // through a search and names no address.
    CliResult sdk = RunCli({"set-network", "--timeout=1", "127.0.0.21", "--http-port", "8081",
                            "--dns", "127.0.0.53"});
    EXPECT_EQ(sdk.status, 0) << sdk.err;
    EXPECT_NE(sdk.out.find("network values written"), std::string::npos) << sdk.out;
    CliResult broadcast = RunCli({"set-network", "--idle", "1", "--json", "--broadcast",
                                  "00:1A:2B:00:00:11", "--http-port", "8082"});
    EXPECT_EQ(broadcast.status, 0) << broadcast.err;
    // For a broadcast the "address" of a device is its MAC, since that is what the command was
    // given.
    EXPECT_EQ(DevicesByAddress(JsonOf(broadcast.out), "address")["00:1A:2B:00:00:11"]["httpPort"]
                  .toInt(),
              8082);

    // The success line says that the values were written, so the test waits for the device to have
    // them. Both values are checked in one condition, as they belong to one change.
    EXPECT_TRUE(m_emulator->WaitFor(
        m_dvr, [](const auto& s) { return s.config.httpPort == 8081 && s.config.dns == "127.0.0.53"; },
        10s));
    // Values not named stay as they were.
    EXPECT_EQ(Snapshot(m_dvr).config.ip, "127.0.0.21");
    EXPECT_EQ(Snapshot(m_dvr).config.dataPort, 5000);
    EXPECT_TRUE(m_emulator->WaitFor(
        m_camera, [](const auto& s) { return s.config.httpPort == 8082; }, 10s));
    EXPECT_EQ(Snapshot(m_camera).config.ip, "127.0.0.11");
}

TEST_F(CliTest, UpgradeReportsEachDeviceOnItsOwn) {
    // Both recorders get the same file; the second breaks off at 60 percent. The run ends with 1
    // although the first succeeded.
    CliResult result = RunCli({"upgrade", "--timeout=1", "--json", "--file",
                               Firmware("NVR_V4.3.0.tar"), "127.0.0.31", "127.0.0.32"});
    EXPECT_EQ(result.status, 1) << result.err;
    auto devices = DevicesByAddress(JsonOf(result.out), "address");
    EXPECT_TRUE(devices["127.0.0.31"]["ok"].toBool()) << result.out;
    EXPECT_EQ(devices["127.0.0.31"]["versionBefore"].toString(), "V4.2.0");
    // A recorder succeeds only once it is back, with its new version.
    EXPECT_EQ(devices["127.0.0.31"]["versionAfter"].toString(), "V4.3.0");
    EXPECT_FALSE(devices["127.0.0.32"]["ok"].toBool());
    EXPECT_NE(result.err.find("127.0.0.32: upgrade failed"), std::string::npos) << result.err;
    // Progress goes to stderr with --json; stdout holds the document only.
    EXPECT_NE(result.err.find("127.0.0.31: installed; waiting for the recorder"),
              std::string::npos)
        << result.err;
    // The emulator's view backs up the report: one recorder has the new version and the other
    // still has its old one.
    EXPECT_EQ(Snapshot(m_nvr).config.version, "V4.3.0");
    EXPECT_EQ(Snapshot(m_failingNvr).config.version, "V4.2.0");

    // A transfer of a few seconds shows its progress on its own lines.
    int slow = Add("127.0.0.13", DEV_TYPE_IPC, "V2.0.1",
                   [](DeviceConfig& c) { c.faults.linkBytesPerSecond = 2 << 20; });
    CliResult camera =
        RunCli({"upgrade", "--timeout=1", "--file", Firmware("IPC_V2.2.0.img"), "127.0.0.13"});
    EXPECT_EQ(camera.status, 0) << camera.err;
    // The pattern wants a line holding nothing but the address and a number from 1 to 99, so a
    // bare 0% or 100% would not count as progress. The image of 4 MiB takes about 2 s on this
    // link.
    EXPECT_TRUE(std::regex_search(camera.out, std::regex(R"((^|\n)127\.0\.0\.13: [1-9][0-9]?%\n)")))
        << camera.out;
    EXPECT_NE(camera.out.find("127.0.0.13: upgraded"), std::string::npos) << camera.out;
    EXPECT_TRUE(m_emulator->WaitFor(
        slow, [](const auto& s) { return s.config.version == "V2.2.0"; }, 10s));

    // A camera's new version is the one its next login reports, not the
    // one it had before; one that never logs in again has none.
    int lost = Add("127.0.0.14", DEV_TYPE_IPC, "V2.0.1",
                   [](DeviceConfig& c) { c.faults.neverReturnAfterUpgrade = true; });
    CliResult cameras = RunCli({"upgrade", "--timeout=1", "--return-timeout=3", "--json",
                                "--file", Firmware("IPC_V2.1.0.img"), "127.0.0.11", "127.0.0.14"});
    EXPECT_EQ(cameras.status, 0) << cameras.err;
    auto upgraded = DevicesByAddress(JsonOf(cameras.out), "address");
    EXPECT_EQ(upgraded["127.0.0.11"]["versionBefore"].toString(), "V2.0.1");
    EXPECT_EQ(upgraded["127.0.0.11"]["versionAfter"].toString(), "V2.1.0") << cameras.out;
    EXPECT_TRUE(upgraded["127.0.0.14"]["ok"].toBool()) << cameras.out;
    EXPECT_TRUE(upgraded["127.0.0.14"]["versionAfter"].isNull()) << cameras.out;
    EXPECT_NE(upgraded["127.0.0.14"]["versionAfterNotRead"].toString().indexOf("within 3 s"), -1)
        << cameras.out;
    // Makes sure that the camera really stayed away, so the empty version is not due to a slow
    // return.
    EXPECT_EQ(Snapshot(lost).status, lt::devsim::DeviceStatus::Gone);
}

TEST_F(CliTest, RecorderThatNeverReturnsFailsAfterTheReturnTimeout) {
    int lost = Add("127.0.0.22", DEV_TYPE_DVR, "V3.1.0",
                   [](DeviceConfig& c) { c.faults.neverReturnAfterUpgrade = true; });
    // The same fault as for a camera gives the opposite result here: a recorder that does not come
    // back within the 2 s makes the run fail.
    CliResult result = RunCli({"upgrade", "--timeout=1", "--return-timeout", "2", "--file",
                               Firmware("DVR_V3.2.0.tar"), "127.0.0.22"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.out.find("waiting for the recorder to come back"), std::string::npos)
        << result.out;
    EXPECT_NE(result.err.find("127.0.0.22: the recorder did not come back within 2 s"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(Snapshot(lost).status, lt::devsim::DeviceStatus::Gone);
}

// Ctrl+C in the middle of an upgrade: the run ends promptly, stops the
// transfer, logs out and leaves no staged copy behind.
TEST_F(CliTest, InterruptStopsTheUpgradeAndLogsOut) {
    // 4 MiB at 512 KiB/s take about 8 s, which leaves time to interrupt after the first percentage
    // appears.
    int slow = Add("127.0.0.13", DEV_TYPE_IPC, "V2.0.1",
                   [](DeviceConfig& c) { c.faults.linkBytesPerSecond = 512 * 1024; });
    CliProcess process({"upgrade", "--timeout=1", "--file", Firmware("IPC_V2.2.0.img"),
                        "127.0.0.13", "127.0.0.11"},
                       "");
    // Waiting for a percentage puts the signal inside the transfer; sent earlier, it could arrive
    // before the login or the staging.
    ASSERT_TRUE(process.WaitForOutput(R"(127\.0\.0\.13: [0-9]+%)", 30s))
        << process.Out() << process.Err();
    // The tail is the address followed by ".2.0.img", the part of IPC_V2.2.0.img from its first
    // dot on. Finding the file now gives the check for its removal below a meaning.
    EXPECT_EQ(StagedFor("127.0.0.13.2.0.img").size(), 1u);
    process.Signal(SIGINT);
    // 130 is 128 + 2, the usual status after SIGINT. The program has to exit with it by itself,
    // since Finish gives -1 for a program that died of the signal.
    EXPECT_EQ(process.Finish(30s), 130) << process.Out() << process.Err();
    EXPECT_NE(process.Err().find("stopping; logging out"), std::string::npos) << process.Err();
    EXPECT_NE(process.Err().find("127.0.0.13: interrupted"), std::string::npos) << process.Err();
    EXPECT_EQ(StagedFor("127.0.0.13.2.0.img"), std::vector<std::string>{});
    EXPECT_EQ(StagedFor("chosen-cli"), std::vector<std::string>{}) << "nor the run's one copy";
    EXPECT_TRUE(m_emulator->WaitFor(slow, [](const auto& s) { return s.sessions == 0; }, 5s));
    EXPECT_EQ(Snapshot(slow).config.version, "V2.0.1");
}

// The run stages the file once: each device's staged name is a hard link to
// the run's one checked copy, as the window stages a batch.
TEST_F(CliTest, UpgradeStagesOneCopyAndALinkPerDevice) {
    std::vector<std::string> args = {"upgrade", "--timeout=1", "--file",
                                     Firmware("IPC_V2.2.0.img")};
    const std::vector<std::string> ips = {"127.0.0.14", "127.0.0.15", "127.0.0.16"};
    for (const std::string& ip : ips) {
        // The slow links keep the three transfers going at the same time, so their staged names
        // exist together.
        Add(ip, DEV_TYPE_IPC, "V2.0.1",
            [](DeviceConfig& c) { c.faults.linkBytesPerSecond = 512 * 1024; });
        args.push_back(ip);
    }
    CliProcess process(args);
    for (const std::string& ip : ips) {
        // Puts a backslash before each dot, as 127\.0\.0\.14, so that a dot matches a dot and not
        // just any character.
        const std::string pattern = std::regex_replace(ip, std::regex(R"(\.)"), R"(\.)");
        // Each search covers the output collected so far, so it does not matter which device shows
        // progress first. After the loop all three have been staged.
        ASSERT_TRUE(process.WaitForOutput(pattern + ": [0-9]+%", 30s))
            << process.Out() << process.Err();
    }
    const std::vector<std::string> copy = StagedFor("chosen-cli");
    ASSERT_EQ(copy.size(), 1u);
    for (const std::string& ip : ips) {
        SCOPED_TRACE(ip);
        const std::vector<std::string> staged = StagedFor(ip + ".2.0.img");
        ASSERT_EQ(staged.size(), 1u);
        // With an error code given, a failing count returns a huge value instead of throwing, and
        // the comparison with 4 fails.
        std::error_code error;
        // Three devices' names and the copy: one file on the disk.
        EXPECT_EQ(fs::hard_link_count(StagingFolder() + "/" + staged[0], error), 4u);
    }
    // The links have been seen, so the run is stopped rather than left to finish its slow
    // transfers. The shared copy has to go as well.
    process.Signal(SIGINT);
    EXPECT_EQ(process.Finish(30s), 130) << process.Out() << process.Err();
    EXPECT_EQ(StagedFor("chosen-cli"), std::vector<std::string>{});
}

// A firmware file that is still being written (a download, a copy) is not
// sent in part: the file must stay as it was from before the copy to after.
TEST_F(CliTest, AFirmwareFileStillBeingWrittenIsNotSent) {
    // The file begins as a valid image of 1 MiB, so a refusal cannot be put down to a bad file at
    // the start.
    const std::string path = Firmware("IPC_growing.img");
    const std::vector<uint8_t> image = lt::devsim::BuildFirmware(DEV_TYPE_IPC, "V2.3.0", 1 << 20);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()),
              static_cast<std::streamsize>(image.size()));
    out.flush();
    // Shared with the writer thread, which checks it before each piece. The stream belongs to that
    // thread until the join.
    std::atomic<bool> done{false};
    // Written to until the run has ended, as a download is: it grows to
    // 8 MiB, then its last piece is written again and again, so that its
    // times change however the threads are scheduled.
    std::thread writer([&] {
        const std::string piece(32 << 10, 'x');
        for (int i = 0; !done.load(); ++i) {
            // 256 pieces of 32 KiB add 8 MiB to the image. From then on each write goes back by
            // one piece first, so the size stays the same and just the file's times change.
            if (i >= 256) {
                out.seekp(-static_cast<std::streamoff>(piece.size()), std::ios::end);
            }
            out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
            // Without the flush a piece could stay in the stream's buffer, and the file would look
            // unchanged to the program.
            out.flush();
            std::this_thread::yield();
        }
    });
    CliResult result = RunCli({"upgrade", "--timeout=1", "--json", "--file", path, "127.0.0.11"});
    done.store(true);
    // Joined before the checks and before the stream goes out of scope, since the thread uses it
    // by reference and destroying a thread still joinable ends the process.
    writer.join();
    EXPECT_EQ(result.status, 1) << result.out << result.err;
    EXPECT_NE(JsonOf(result.out)["error"].toString().indexOf("is still being written"), -1)
        << result.out;
    // The refusal has to come before the camera is asked for anything, and the copy begun in the
    // staging folder must be gone.
    EXPECT_FALSE(Operation(m_camera, "Upgrade"));
    EXPECT_EQ(StagedFor("chosen-cli"), std::vector<std::string>{});
    fs::remove(path);
}

// A full disk on this machine is said as such, in the JSON too; the device
// is not blamed, and nothing reaches it.
TEST_F(CliTest, AFullLocalDiskIsTheReasonGiven) {
    // Mounting a file system takes root's rights, so other users skip this test.
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root for a small file system of its own";
    }
    // The staging folder on a file system too small for the file, in a
    // mount namespace of the program's own.
    const std::vector<std::string> smallDisk = {
        "unshare", "-m", "--propagation", "private", "sh", "-c",
        "mount -t tmpfs -o size=64k tmpfs \"$0\" && exec \"$@\"", StagingFolder()};
    CliResult result = RunCli(
        {"upgrade", "--timeout=1", "--json", "--file", Firmware("NVR_V4.3.0.tar"), "127.0.0.31"},
        "", {}, smallDisk);
    EXPECT_EQ(result.status, 1) << result.out << result.err;
    const QJsonObject document = JsonOf(result.out);
    EXPECT_FALSE(document["ok"].toBool());
    EXPECT_NE(document["error"].toString().indexOf("no space left on device"), -1) << result.out;
    // This wording would put the failure on the device, which was not asked.
    EXPECT_EQ(result.out.find("did not take"), std::string::npos) << result.out;
    EXPECT_NE(result.err.find("no space left on device"), std::string::npos) << result.err;
    EXPECT_FALSE(Operation(m_nvr, "Upgrade"));
}

// A camera whose transfer is over only waits to log in again: with --jobs 1
// the next device's upgrade begins meanwhile, not after the wait's end.
TEST_F(CliTest, ACameraWaitingToReturnHoldsNoJob) {
    // The camera that never comes back is named first, so with a single job it would hold up the
    // other for the whole return timeout.
    Add("127.0.0.14", DEV_TYPE_IPC, "V2.0.1",
        [](DeviceConfig& c) { c.faults.neverReturnAfterUpgrade = true; });
    CliProcess process({"upgrade", "--timeout=1", "--return-timeout=120", "--jobs", "1", "--file",
                        Firmware("IPC_V2.1.0.img"), "127.0.0.14", "127.0.0.11"},
                       "");
    ASSERT_TRUE(process.WaitForOutput(R"(127\.0\.0\.14: upgraded; waiting)", 30s))
        << process.Out() << process.Err();
    // The limit of 60 s is below the return timeout of 120 s, so success shows that the second
    // camera did not wait for the first to be given up.
    EXPECT_TRUE(process.WaitForOutput(R"(127\.0\.0\.11: upgraded; waiting)", 60s))
        << process.Out() << process.Err();
    EXPECT_TRUE(m_emulator->WaitFor(
        m_camera, [](const auto& s) { return s.config.version == "V2.1.0"; }, 10s));
    process.Signal(SIGINT);
    EXPECT_EQ(process.Finish(30s), 130) << process.Out() << process.Err();
}

// --jobs bounds how many devices are worked on at once: one at a time takes
// at least the sum of their login delays.
TEST_F(CliTest, JobsBoundTheDevicesWorkedOnAtOnce) {
    std::vector<std::string> args = {"info", "--timeout=3", "--jobs", "1"};
    for (const char* ip : {"127.0.0.51", "127.0.0.52", "127.0.0.53"}) {
        // Three logins of 600 ms each make 1800 ms one after another, while side by side they
        // would take about 600 ms. The timeout of 3 s leaves room for a single delay.
        Add(ip, DEV_TYPE_IPC, "V1", [](DeviceConfig& c) { c.faults.loginDelayMs = 600; });
        args.push_back(ip);
    }
    auto start = std::chrono::steady_clock::now();
    CliResult result = RunCli(args);
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(result.status, 0) << result.err;
    // Only a lower bound is checked, so a slow machine cannot make this fail.
    EXPECT_GE(elapsed, 1800ms);
}

}  // namespace
}  // namespace lt::cli::testing
