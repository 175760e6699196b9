// What reaches the SDK when the staging folder cannot take the chosen file:
// nothing. The folder is a small tmpfs of this process's own mount namespace
// (made in main, before any thread) that fills up.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "device/staged_path.h"
#include "device/tests/device_internals.h"
#include "device/tests/lan_test.h"
#include "device/tests/staged_names.h"
#include "devsim/firmware_image.h"
#include "platform/module_directory.h"

using lt::discovery::FieldText;

namespace lt::testing {
namespace {

namespace fs = std::filesystem;

// Written once in main before the tests run. While it is false every StagingTest is skipped and
// nothing is unmounted.
bool g_ownMounts = false;

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
}

class StagingTest : public LanTest {
protected:
    void SetUp() override {
        if (!g_ownMounts) {
            // The skip returns from SetUp, so no folder is made and the test body does not run.
            // TearDown still runs, which is why it checks the flag too.
            GTEST_SKIP() << "needs a mount namespace of its own (root)";
        }
        fs::create_directories(StagingFolder());
        m_chosen = fs::path(lt::ModuleDirectory()) / "staging-test.files";
        fs::create_directories(m_chosen);
    }
    void TearDown() override {
        if (g_ownMounts) {
            // Removes the mount of a test that has no unmount of its own or that left early
            // through a failed ASSERT. When nothing is mounted the call fails, and the result is
            // ignored.
            umount2(StagingFolder().c_str(), MNT_DETACH);
        }
    }

    // Each call overwrites the same chosen.img, so only the latest image exists.
    std::string Chosen(const std::string& version, uint64_t payload) {
        fs::path path = m_chosen / "chosen.img";
        WriteFile(path, lt::devsim::BuildFirmware(DEV_TYPE_IPC, version, payload));
        return path.string();
    }

    fs::path m_chosen;
};

TEST_F(StagingTest, AFileThatCannotBeStagedWholeIsNeverSent) {
    struct Case {
        const char* name;
        const char* mountOptions;
        uint64_t payload;
        bool olderCopy;  // an earlier staged file of the same name is there
        const char* reason;
    } cases[] = {
        {"no space left", "size=64k", 512 << 10, false, "no space left"},
        {"no space, older copy", "size=256k", 300 << 10, true, "no space left"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(mount("tmpfs", StagingFolder().c_str(), "tmpfs", 0, c.mountOptions), 0);
        int emulated;
        CUpgradeDevice* device =
            ConnectOnline(DeviceAt("127.0.0." + std::to_string(60 + index++)), &emulated);
        CDeviceInternals::StopStatusThread(*device);
        const std::string chosen = Chosen("V9.9.9", c.payload);
        // A file named as this program's older versions staged, not made
        // by this one.
        const std::string older =
            StagingFolder() + "/" + std::string(FieldText(device->RecordCopy().ip)) + ".img";
        if (c.olderCopy) {
            WriteFile(older, lt::devsim::BuildFirmware(DEV_TYPE_IPC, "V1.0.0", 150 << 10));
        }

        EXPECT_FALSE(device->StartUpgrade(chosen.c_str()));

        EXPECT_NE(device->UpgradeFailure().find(c.reason), std::string::npos)
            << device->UpgradeFailure();
        EXPECT_TRUE(m_listener.WaitForCount(Report::Progress, device, 1, WAIT_LIMIT));
        for (const std::string& line : m_lan.Emulator().Operations(emulated)) {
            EXPECT_EQ(line.rfind("Upgrade", 0), std::string::npos) << line;
        }
        EXPECT_EQ(OwnStagedTails(StagingFolder()), std::vector<std::string>{})
            << "a partial copy is left";
        EXPECT_EQ(fs::exists(older), c.olderCopy) << "only this program's files go";
        umount2(StagingFolder().c_str(), MNT_DETACH);
    }
}

// An older file named for the same address is never the one sent, nor is
// it touched: the new staging has a name of its own.
TEST_F(StagingTest, AnOlderFileOfTheSameAddressIsNeverTheOneSent) {
    ASSERT_EQ(mount("tmpfs", StagingFolder().c_str(), "tmpfs", 0, "size=4m"), 0);
    int emulated;
    CUpgradeDevice* device = ConnectOnline(DeviceAt("127.0.0.70"), &emulated);
    const std::string older =
        StagingFolder() + "/" + std::string(FieldText(device->RecordCopy().ip)) + ".img";
    WriteFile(older, lt::devsim::BuildFirmware(DEV_TYPE_IPC, "V1.0.0", 1 << 20));
    const std::string chosen = Chosen("V9.9.9", 64 << 10);

    ASSERT_TRUE(device->StartUpgrade(chosen.c_str()));

    EXPECT_EQ(device->UpgradeFailure(), "");
    const std::string staged = device->StagedPath();
    EXPECT_NE(staged, older);
    EXPECT_EQ(fs::file_size(staged), fs::file_size(chosen));
    EXPECT_GT(fs::file_size(older), fs::file_size(chosen));
    device->CancelUpgrade();
    EXPECT_FALSE(fs::exists(staged));
    EXPECT_TRUE(fs::exists(older));
}

}  // namespace
}  // namespace lt::testing

// unshare moves only the calling thread, and threads started later inherit its namespace, so it
// has to come first. Without the privilege it fails, the second mount is not tried, and the tests
// are skipped instead of failing.
int main(int argc, char** argv) {
    // A mount namespace of this process only, whose mounts reach nowhere
    // else; made while no other thread exists.
    lt::testing::g_ownMounts = unshare(CLONE_NEWNS) == 0 &&
                               mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
