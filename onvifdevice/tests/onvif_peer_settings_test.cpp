// Our clock and password operations beside `onvif-util` (onvif-tools), an
// ONVIF client no one here wrote, on the same emulated camera, on a LAN of
// network namespaces of the test's own: what it sets, we read back, and the
// other way round. Needs root with working `ip netns`; skipped otherwise.

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "devsim/emulator.h"
#include "devsim/tests/namespace_lan.h"
#include "onvifdevice/onvif_protocol.h"

namespace lt::onvifdevice {
namespace {

using namespace std::chrono_literals;
using devsim::testing::CommandOutput;
using devsim::testing::InNamespace;
using devsim::testing::NamespaceLan;
using devsim::testing::RunQuietly;

constexpr const char* CAMERA = "10.57.0.12";
constexpr const char* PASSWORD = "secret";

class OnvifPeerSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0 || !m_lan.Available()) {
            GTEST_SKIP() << "needs root with working ip netns";
        }
        ASSERT_EQ(RunQuietly("command -v onvif-util"), 0)
            << "onvif-util is missing (scripts/install-deps installs it)";
        // onvif-util crashes on a host whose first route is not the default.
        ASSERT_TRUE(m_lan.Build({{"cam", "10.57.0.2", "224.0.0.0/4"}, {"pc", "10.57.0.100", "default"}}));
        devsim::EmulatorOptions options;
        options.discovery.enabled = false;
        options.manageAddresses = true;
        bool started = false;
        InNamespace(m_lan.Ns("cam"), [&] {
            m_emulator = std::make_unique<devsim::Emulator>(options);
            devsim::DeviceConfig config;
            config.protocols = devsim::Protocols::Onvif;
            config.ip = CAMERA;
            config.httpPort = 80;
            config.password = PASSWORD;
            config.rebootMs = 300;
            config.onvif.clockOffsetSeconds = 900;
            m_camera = m_emulator->AddDevice(config);
            started = m_emulator->Start();
        });
        ASSERT_TRUE(started);
        ASSERT_GE(m_camera, 0);
    }

    void TearDown() override {
        m_protocol.reset();
        m_emulator.reset();
        m_lan.Remove();
    }

    // One onvif-util session with a login, its commands on standard input.
    std::string OnvifUtil(const std::string& commands, const std::string& password) {
        return CommandOutput("printf '" + commands + "quit\\n' | ip netns exec " + m_lan.Ns("pc") +
                             " timeout 60 onvif-util -u admin -p " + password + " " + CAMERA +
                             " 2>&1");
    }

    // `work` with our protocol, from the PC's namespace.
    template <class Work>
    void FromPc(Work work) {
        if (!m_protocol) {
            m_protocol = std::make_unique<COnvifProtocol>();
        }
        InNamespace(m_lan.Ns("pc"), [&] { work(*m_protocol); });
    }

    device::Result<device::Session> LogIn(COnvifProtocol& protocol, const char* password) {
        return protocol.Login({CAMERA, 80, "admin", password});
    }

    NamespaceLan m_lan{"ltq" + std::to_string(getpid() % 100000)};
    std::unique_ptr<devsim::Emulator> m_emulator;
    std::unique_ptr<COnvifProtocol> m_protocol;
    int m_camera = -1;
};

TEST_F(OnvifPeerSettingsTest, SyncTimeSetsTheClockThatOurSetTimeReadsBack) {
    OnvifUtil("sync_time\\n", PASSWORD);
    ASSERT_TRUE(m_emulator->WaitFor(
        m_camera, [](const devsim::DeviceSnapshot& s) { return std::llabs(s.clockOffsetSeconds) <= 5; },
        30s))
        << m_emulator->Snapshot(m_camera).clockOffsetSeconds;
    const int64_t synced = m_emulator->Snapshot(m_camera).clockOffsetSeconds;
    FromPc([&](COnvifProtocol& protocol) {
        auto session = LogIn(protocol, PASSWORD);
        ASSERT_TRUE(session) << session.reason;
        auto change = protocol.SetClock(session.value->id, "");
        ASSERT_TRUE(change) << change.reason;
        // The clock onvif-util set is the one we read before our own change.
        EXPECT_NEAR(std::chrono::duration<double>(change.value->before).count(),
                    static_cast<double>(synced), 2.0);
        EXPECT_LE(std::abs(change.value->after.count()), device::CLOCK_TOLERANCE.count());
    });
}

TEST_F(OnvifPeerSettingsTest, SetPasswordChangesTheLoginThatOursThenNeeds) {
    const std::string output = OnvifUtil("set password Yard-2027\\n", PASSWORD);
    ASSERT_TRUE(m_emulator->WaitFor(
        m_camera, [](const devsim::DeviceSnapshot& s) { return s.config.password == "Yard-2027"; },
        30s))
        << output;
    FromPc([&](COnvifProtocol& protocol) {
        auto old = LogIn(protocol, PASSWORD);
        ASSERT_FALSE(old);
        EXPECT_EQ(old.failure, device::Failure::WrongLogin);
        auto session = LogIn(protocol, "Yard-2027");
        ASSERT_TRUE(session) << session.reason;
        // And back with ours: onvif-util then needs the password we set.
        EXPECT_TRUE(protocol.ChangePassword(session.value->id, PASSWORD));
    });
    m_emulator->ClearOperations(m_camera);
    OnvifUtil("get network\\n", PASSWORD);
    const auto lines = m_emulator->Operations(m_camera);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "ONVIF GetNetworkInterfaces"), lines.end());
}

}  // namespace
}  // namespace lt::onvifdevice
