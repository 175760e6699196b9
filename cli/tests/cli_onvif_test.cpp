// lan-trevisk-cli on ONVIF cameras named by address with --protocol onvif:
// the real program against emulated cameras on loopback, in this test's
// own network namespace (scripts/netns-run). Both ways of logging in, a
// clock far off, a wrong login, a slow camera, restart, restore, and
// address changes that are confirmed or refused.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "cli/tests/cli_json.h"
#include "cli/tests/cli_process.h"
#include "devsim/emulator.h"

namespace lt::cli::testing {
namespace {

using namespace std::chrono_literals;
using lt::devsim::DeviceConfig;

constexpr const char* PASSWORD = "Onvif#5";
// The login password reaches the program through its environment in these tests, so it does not
// appear among the arguments they pass.
const std::string PASSWORD_ENV = std::string("LAN_TREVISK_PASSWORD=") + PASSWORD;

// Each test gets an emulator of its own. Cameras are handled by the index that Add returns, and
// the helpers turn that index into an address or into the list of requests the camera took.
class CliOnvifTest : public ::testing::Test {
protected:
    void SetUp() override {
        devsim::EmulatorOptions options;
        // With both kinds of discovery off, the address on the command line is what leads the
        // program to a camera.
        options.discovery.enabled = false;
        options.onvifDiscovery.enabled = false;
        m_emulator = std::make_unique<devsim::Emulator>(options);
        ASSERT_TRUE(m_emulator->Start());
    }

    // Returns the index that Snapshot, HttpPort and Operations take. A failed add is reported with
    // EXPECT, because ASSERT works only in functions that return void.
    int Add(const std::string& ip, const std::function<void(DeviceConfig&)>& adjust = {}) {
        DeviceConfig config;
        config.protocols = devsim::Protocols::Onvif;
        config.ip = ip;
        // Zero names no fixed port, so Named asks the emulator for the port in use instead of
        // reading this field.
        config.httpPort = 0;
        config.rebootMs = 1500;
        config.password = PASSWORD;
        config.onvif.name = "Camera " + ip;
        // Runs after the defaults are set, so a test can override one of them, such as the
        // password or the reboot time.
        if (adjust) adjust(config);
        std::string error;
        const int index = m_emulator->AddDevice(config, &error);
        EXPECT_GE(index, 0) << error;
        return index;
    }

    // IP:PORT of a camera's device service.
    std::string Named(int device) const {
        // Uses the camera's current address, so the result changes once a new address is taken. A
        // test that changes the address must keep the old name first.
        return m_emulator->Snapshot(device).config.ip + ":" +
               std::to_string(m_emulator->HttpPort(device));
    }

    // Compares whole lines, so the caller must give the request with its arguments, as in "ONVIF
    // SetSystemFactoryDefault Soft".
    bool Saw(int device, const std::string& line) const {
        auto lines = m_emulator->Operations(device);
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    std::unique_ptr<devsim::Emulator> m_emulator;
};

TEST_F(CliOnvifTest, InfoTellsAWrongLoginApartAndWaitsForASlowCamera) {
    // This clock is seven minutes behind (-420 s) and the camera keeps the emulator's default
    // login; the next one is 45 s ahead and uses HTTP digest.
    const int behind = Add("127.0.0.51", [](DeviceConfig& c) { c.onvif.clockOffsetSeconds = -420; });
    const int digest = Add("127.0.0.52", [](DeviceConfig& c) {
        c.onvif.auth = devsim::OnvifAuth::HttpDigest;
        c.onvif.clockOffsetSeconds = 45;
    });
    // The run gives no --timeout, so the program's default has to outlast this delay of one
    // second.
    const int slow = Add("127.0.0.55", [](DeviceConfig& c) { c.faults.onvifDelayMs = 1000; });
    // One password serves the whole run, so this camera is the one that refuses it.
    const int other = Add("127.0.0.56", [](DeviceConfig& c) { c.password = "another"; });
    CliResult result = RunCli({"info", "--json", "--protocol", "onvif", Named(behind),
                               Named(digest), Named(slow), Named(other)},
                              "", {PASSWORD_ENV});
    // One failure among four devices is enough for status 1, while the other three are still
    // reported as ok.
    EXPECT_EQ(result.status, 1) << result.err;
    QJsonObject document = JsonOf(result.out);
    EXPECT_EQ(document["command"].toString(), "info");
    EXPECT_FALSE(document["ok"].toBool());
    auto devices = ByAddress(document);
    for (int camera : {behind, digest, slow}) {
        SCOPED_TRACE(Named(camera));
        const QJsonObject device = devices[Named(camera)];
        EXPECT_TRUE(device["ok"].toBool()) << device["error"].toString().toStdString();
        EXPECT_EQ(device["protocol"].toString(), "onvif");
        EXPECT_EQ(device["kind"].toString(), "IPC");
        EXPECT_EQ(device["manufacturer"].toString(), "Trevisk Labs");
        EXPECT_EQ(device["model"].toString(), "TC100");
        EXPECT_EQ(device["mac"].toString().toStdString(),
                  m_emulator->Snapshot(camera).config.mac);
        EXPECT_EQ(device["network"].toObject()["ip"].toString().toStdString(),
                  m_emulator->Snapshot(camera).config.ip);
        EXPECT_EQ(device["network"].toObject()["httpPort"].toInt(), m_emulator->HttpPort(camera));
    }
    const QJsonObject refused = devices[Named(other)];
    EXPECT_FALSE(refused["ok"].toBool());
    EXPECT_EQ(refused["error"].toString(), "login failed: the device refused the name or password");

    // Nobody at the address: no answer, said as such.
    const std::string gone = Named(other);
    // The name is taken before the stop, since Named needs the emulator's port. The camera that
    // refused the login now gives a different reason.
    m_emulator->Stop();
    result = RunCli({"info", "--protocol", "onvif", "--timeout", "1", gone}, "", {PASSWORD_ENV});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("login failed: no answer from the device"), std::string::npos)
        << result.err;
}

TEST_F(CliOnvifTest, RestartAndRestore) {
    const int camera = Add("127.0.0.61");
    CliResult result = RunCli({"restart", "--json", "--protocol", "onvif", Named(camera)}, "",
                              {PASSWORD_ENV});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(JsonOf(result.out)["ok"].toBool());
    EXPECT_TRUE(Saw(camera, "ONVIF SystemReboot"));
    // Running alone would also hold before the reboot begins, so the count is checked too. The
    // restore below needs the camera back up, hence ASSERT.
    ASSERT_TRUE(m_emulator->WaitFor(
        camera,
        [](const devsim::DeviceSnapshot& s) {
            return s.status == devsim::DeviceStatus::Running && s.rebootCount >= 1;
        },
        20s));

    // Without --yes the command ends as wrong usage, with 2 rather than the 1 of a device that
    // failed.
    result = RunCli({"restore", "--protocol", "onvif", Named(camera)}, "", {PASSWORD_ENV});
    EXPECT_EQ(result.status, 2) << "a restore needs --yes";
    result = RunCli({"restore", "--yes", "--protocol", "onvif", Named(camera)}, "", {PASSWORD_ENV});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("factory settings restored"), std::string::npos) << result.out;
    EXPECT_TRUE(Saw(camera, "ONVIF SetSystemFactoryDefault Soft"));
}

TEST_F(CliOnvifTest, ANewAddressIsConfirmedWhereTheCameraAnswersAgain) {
    // Each row moves a camera from one address to another. The two flags decide whether the camera
    // restarts by itself after the change and whether it keeps its old address.
    struct Case {
        const char* name;
        const char* from;
        const char* to;
        bool rebootsByItself;
        bool refuses;
        int status;
        const char* says;
    } cases[] = {
        {"taken at our restart", "127.0.0.71", "127.0.0.81", false, false, 0,
         "answers at its new address"},
        {"taken at its own restart", "127.0.0.72", "127.0.0.82", true, false, 0,
         "answers at its new address"},
        {"refused: back at its old address", "127.0.0.73", "127.0.0.83", false, true, 1,
         "came back at its old address 127.0.0.73"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int camera = Add(c.from, [&](DeviceConfig& config) {
            config.faults.onvifRebootOnNetworkChange = c.rebootsByItself;
            config.faults.onvifRefuseNetworkChange = c.refuses;
        });
        // Kept from before the change: the JSON lists the device under the address given on the
        // command line, even after the camera has moved.
        const std::string named = Named(camera);
        CliResult result = RunCli({"set-network", "--json", "--protocol", "onvif", named, "--ip",
                                   c.to, "--mask", "255.255.0.0", "--wait", "60"},
                                  "", {PASSWORD_ENV});
        EXPECT_EQ(result.status, c.status) << result.err;
        const QJsonObject device = ByAddress(JsonOf(result.out))[named];
        EXPECT_EQ(device["ok"].toBool(), c.status == 0);
        EXPECT_EQ(device["network"].toObject()["ip"].toString(), c.to);
        EXPECT_EQ(device["network"].toObject()["mask"].toString(), "255.255.0.0");
        EXPECT_TRUE(Saw(camera, std::string("ONVIF SetNetworkInterfaces ") + c.to + "/16"));
        if (c.status == 0) {
            EXPECT_EQ(m_emulator->Snapshot(camera).config.ip, c.to);
            // A fresh run must be able to log in at the new address, beyond what the first run
            // claimed.
            result = RunCli({"info", "--protocol", "onvif", std::string(c.to) + ":" +
                                                                std::to_string(m_emulator->HttpPort(camera))},
                            "", {PASSWORD_ENV});
            EXPECT_EQ(result.status, 0) << result.err;
        } else {
            EXPECT_NE(device["error"].toString().toStdString().find(c.says), std::string::npos)
                << device["error"].toString().toStdString();
            EXPECT_EQ(m_emulator->Snapshot(camera).config.ip, c.from);
        }
    }
}

TEST_F(CliOnvifTest, ACameraThatNeverReturnsIsNotConfirmed) {
    // The reboot takes 120 s and the program waits 2 s, so the camera cannot be back in time.
    const int camera = Add("127.0.0.74", [](DeviceConfig& c) { c.rebootMs = 120000; });
    CliResult result = RunCli({"set-network", "--protocol", "onvif", Named(camera), "--ip",
                               "127.0.0.84", "--wait", "2"},
                              "", {PASSWORD_ENV});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("did not answer at its new address 127.0.0.84 within 2 s"),
              std::string::npos)
        << result.err;
}

}  // namespace
}  // namespace lt::cli::testing
