// lan-trevisk-cli on the demo LAN: a real broadcast search across the bridge
// finds every device, and a batch upgrade of cameras and of recorders ends
// with each device's own result. Needs root with working `ip netns`; skipped
// otherwise.

#include <unistd.h>

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <sys/wait.h>

namespace lt::cli::testing {
namespace {

int RunQuietly(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str());
}

struct Output {
    int status = -1;
    std::string text;
};

// Standard output of `command`, and its exit status.
Output RunCommand(const std::string& command) {
    Output output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return output;
    }
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.text.append(buffer, n);
    }
    int status = pclose(pipe);
    output.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return output;
}

std::map<std::string, QJsonObject> Devices(const std::string& json, const char* key) {
    std::map<std::string, QJsonObject> devices;
    QJsonObject document = QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
    for (const QJsonValue& value : document["devices"].toArray()) {
        devices[value.toObject()[key].toString().toStdString()] = value.toObject();
    }
    return devices;
}

class DemoLanCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_prefix = "ltc" + std::to_string(getpid() % 100000);
        if (geteuid() != 0 || RunQuietly("ip netns add " + m_prefix + "-probe") != 0) {
            GTEST_SKIP() << "needs root with working ip netns";
        }
        RunQuietly("ip netns del " + m_prefix + "-probe");
        m_firmware = ::testing::TempDir() + m_prefix + "-firmware";
        m_script = std::string(LT_SOURCE_DIR) + "/scripts/demo-lan --prefix " + m_prefix +
                   " --devsim " + LT_DEVSIM_PATH + " --firmware-dir " + m_firmware;
        m_up = true;
        ASSERT_EQ(RunQuietly(m_script + " up"), 0);
    }

    void TearDown() override {
        if (m_up) {
            RunQuietly(m_script + " down");
            std::filesystem::remove_all(m_firmware);
        }
    }

    Output Cli(const std::string& args) {
        return RunCommand(m_script + " exec " + LT_CLI_PATH + " " + args + " 2>/dev/null");
    }

    std::string m_prefix;
    std::string m_firmware;
    std::string m_script;
    bool m_up = false;
};

TEST_F(DemoLanCliTest, SearchAndUpgrade) {
    Output search = Cli("search --json --idle 2");
    EXPECT_EQ(search.status, 0);
    auto found = Devices(search.text, "ip");
    EXPECT_EQ(found.size(), 13u) << search.text;
    EXPECT_EQ(found["192.168.77.23"]["dataPort"].toInt(), 6036);
    EXPECT_EQ(found["10.20.30.40"]["kind"].toString(), "IPC");

    Output cameras = Cli("upgrade --json --file " + m_firmware + "/IPC_V2.1.0.img " +
                         "192.168.77.11 192.168.77.15");
    EXPECT_EQ(cameras.status, 0) << cameras.text;
    for (const auto& [address, device] : Devices(cameras.text, "address")) {
        EXPECT_TRUE(device["ok"].toBool()) << address;
    }

    Output recorders = Cli("upgrade --json --file " + m_firmware + "/NVR_V4.3.0.tar " +
                           "192.168.77.31 192.168.77.32 192.168.77.21");
    EXPECT_EQ(recorders.status, 1);
    auto results = Devices(recorders.text, "address");
    EXPECT_TRUE(results["192.168.77.31"]["ok"].toBool()) << recorders.text;
    EXPECT_EQ(results["192.168.77.31"]["versionAfter"].toString(), "V4.3.0");
    EXPECT_FALSE(results["192.168.77.32"]["ok"].toBool());
    EXPECT_NE(results["192.168.77.21"]["error"].toString().indexOf("NVR firmware"), -1);

    // The cameras are back with the new version.
    Output after = Cli("search --json --idle 2");
    auto again = Devices(after.text, "ip");
    EXPECT_EQ(again["192.168.77.11"]["version"].toString(), "V2.1.0") << after.text;
    EXPECT_EQ(again["192.168.77.15"]["version"].toString(), "V2.1.0");
    EXPECT_EQ(again["192.168.77.32"]["version"].toString(), "V4.2.0");
}

}  // namespace
}  // namespace lt::cli::testing
