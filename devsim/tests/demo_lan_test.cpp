// The demo LAN script end to end: up, a broadcast search from the PC's
// namespace sees every device, a login crosses the bridge, a network change
// moves the far device into the LAN, and down leaves nothing behind. Needs
// root with working `ip netns`; skipped otherwise.

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "devsim/tests/namespace_lan.h"
#include "devsim/tests/protocol_client.h"
#include "discovery/search_engine.h"

using lt::discovery::FieldText;
using lt::discovery::SetFieldText;

namespace lt::devsim::testing {
namespace {

using namespace std::chrono_literals;

class DemoLanTest : public DemoLanFixture {
protected:
    DemoLanTest() : DemoLanFixture("ltt") {}
};

bool LoginWorks(const std::string& ip, uint16_t port) {
    ProtocolClient client;
    if (!client.Connect(ip, port)) {
        return false;
    }
    auto result = client.Login("admin", "");
    return result && result->header.status == protocol::ST_OK;
}

TEST_F(DemoLanTest, UpSearchLoginMoveAndDown) {
    ASSERT_TRUE(Succeeds(m_script + " up"));
    // A second up changes nothing.
    ASSERT_TRUE(Succeeds(m_script + " up"));
    EXPECT_EQ(std::filesystem::exists(m_firmware + "/IPC_V2.1.0.img"), true);
    EXPECT_EQ(std::filesystem::exists(m_firmware + "/NVR_V4.3.0.tar"), true);

    std::set<std::string> found;
    DeviceRecord far{};
    bool moved = false;
    ASSERT_TRUE(InNamespace(m_prefix + "-pc", [&] {
        std::vector<DeviceRecord> results(MAX_SEARCH_RESULTS);
        int count = SearchDevices(results.data(), 1);
        for (int i = 0; i < count; ++i) {
            found.insert(std::string(FieldText(results[static_cast<size_t>(i)].ip)));
            if (FieldText(results[static_cast<size_t>(i)].ip) == "10.20.30.40") {
                far = results[static_cast<size_t>(i)];
            }
        }
        EXPECT_TRUE(LoginWorks("192.168.77.11", 5000));
        EXPECT_TRUE(LoginWorks("192.168.77.23", 6036));
        // The far device answers searches but is on another subnet.
        EXPECT_FALSE(LoginWorks("10.20.30.40", 5000));

        DeviceRecord change = far;
        SetFieldText(change.ip, "192.168.77.50");
        SetFieldText(change.gateway, "192.168.77.1");
        SendDiscoveryFrame(CMD_SET_NETWORK, &change);
        auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!moved && std::chrono::steady_clock::now() < deadline) {
            moved = LoginWorks("192.168.77.50", 5000);
            if (!moved) {
                std::this_thread::sleep_for(200ms);  // polling a device that reboots
            }
        }
    }));
    EXPECT_EQ(found.size(), 13u);
    EXPECT_EQ(found.count("192.168.77.41"), 1u);
    EXPECT_EQ(found.count("10.20.30.40"), 1u);
    EXPECT_TRUE(moved);

    ASSERT_EQ(RunQuietly(m_script + " down"), 0);
    std::string namespaces = CommandOutput("ip netns list");
    EXPECT_EQ(namespaces.find(m_prefix + "-"), std::string::npos) << namespaces;
    EXPECT_FALSE(std::filesystem::exists("/run/" + m_prefix + "-demo-lan"));
    EXPECT_NE(RunQuietly(m_script + " status"), 0);
}

}  // namespace
}  // namespace lt::devsim::testing
