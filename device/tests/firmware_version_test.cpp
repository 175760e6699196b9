// The version a firmware file's name gives, and the comparison with the
// version a device reports.
#include <gtest/gtest.h>

#include "device/firmware_version.h"

TEST(FirmwareVersion, TheNameGivesItsFirstDottedNumbers) {
    const struct {
        const char* path;
        const char* version;
    } cases[] = {
        {"/tmp/lt-demo-firmware/IPC_V2.1.0.img", "2.1.0"},
        {"NVR_V4.3.0.tar", "4.3.0"},
        {"dvr-3.10-build7.tar", "3.10"},
        {"/v9.9/IPC_firmware.img", ""},  // the folder's name says nothing
        {"IPC_V2.img", ""},              // one number is no version
        {"not_firmware.img", ""},
        {"IPC_2.1..img", "2.1"},         // the run ends at a dot without a digit
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(FileNameVersion(c.path), c.version);
    }
}

TEST(FirmwareVersion, VersionsCompareByTheirNumbers) {
    const struct {
        const char* device;
        const char* file;
        bool same;
    } cases[] = {
        {"V2.1.0", "2.1.0", true},
        {"v2.01.0 build 230101", "2.1.0", true},
        {"V2.1.0", "2.1.1", false},
        {"V2.1", "2.1.0", false},
        {"V12.1.0", "2.1.0", false},
        {"", "2.1.0", false},
        {"V2.1.0", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.device) + " / " + c.file);
        EXPECT_EQ(IsSameVersion(c.device, c.file), c.same);
    }
}
