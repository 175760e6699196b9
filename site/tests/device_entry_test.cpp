/*
 * Two table-driven tests, one for the checks on a typed device entry and one for the mapping from
 * kind names and list indexes to device type codes. Every row goes through the real function, and
 * SCOPED_TRACE adds the row's name to a failure. The first table also pins what the returned entry
 * holds after a failure: the address and ports before the failed field keep their parsed values,
 * and those from it on read as empty or 0.
 */
#include "site/device_entry.h"

#include <gtest/gtest.h>

#include "discovery/device_record.h"

namespace {

TEST(DeviceEntryTest, ChecksFieldsInOrderAndStopsAtTheFirstFailure) {
    struct Case {
        const char* name;
        const char* ip;
        const char* dataPort;
        const char* httpPort;
        const char* user;
        // Some rows break several fields at once to prove the order: with "50a0", "x" and an empty
        // user after a good address, DataPort is expected, since checking stops there.
        EntryField failed;
        const char* canonicalIp;
        // An empty port passes as 0, while a typed "0" fails and leaves 0 too, so `failed` is what
        // tells the two apart.
        uint32_t dataPortValue;
        uint32_t httpPortValue;
    } cases[] = {
        {"plain", "10.0.0.5", "5000", "80", "admin", EntryField::None, "10.0.0.5", 5000, 80},
        {"leading zeros become canonical", "010.000.000.005", "5000", "80", "adm",
         EntryField::None, "10.0.0.5", 5000, 80},
        {"empty ports are 0", "10.0.0.5", "", "", "admin", EntryField::None, "10.0.0.5", 0, 0},
        {"the highest port", "10.0.0.5", "65535", "65535", "admin", EntryField::None, "10.0.0.5",
         65535, 65535},
        {"a data port above 65535 is refused, not wrapped", "10.0.0.5", "70000", "80", "admin",
         EntryField::DataPort, "10.0.0.5", 0, 0},
        {"an HTTP port above 65535", "10.0.0.5", "5000", "99999999999", "admin",
         EntryField::HttpPort, "10.0.0.5", 5000, 0},
        {"port 0 typed", "10.0.0.5", "0", "80", "admin", EntryField::DataPort, "10.0.0.5", 0, 0},
        {"bad address", "10.0.0", "50a0", "x", "", EntryField::Ip, "", 0, 0},
        {"octet above 255", "10.0.0.256", "5000", "80", "admin", EntryField::Ip, "", 0, 0},
        {"letter in data port", "010.0.0.5", "50a0", "x", "", EntryField::DataPort, "10.0.0.5",
         0, 0},
        {"sign in HTTP port", "10.0.0.5", "5000", "+80", "", EntryField::HttpPort, "10.0.0.5", 5000,
         0},
        {"empty user", "10.0.0.5", "5000", "80", "", EntryField::User, "10.0.0.5", 5000, 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EntryCheck check = CheckDeviceEntry(c.ip, c.dataPort, c.httpPort, c.user);
        EXPECT_EQ(check.failed, c.failed);
        // The address that passed is canonical, also when a later field fails.
        EXPECT_EQ(check.entry.ip, c.canonicalIp);
        EXPECT_EQ(check.entry.dataPort, c.dataPortValue);
        EXPECT_EQ(check.entry.httpPort, c.httpPortValue);
        if (check.Passed()) {
            EXPECT_EQ(check.entry.user, c.user);
        }
    }
}

// Matching ignores case ("dvr", "Ipc") but not a trailing space ("NVR ").
TEST(DeviceEntryTest, KindNames) {
    struct Case {
        const char* name;
        bool known;
        uint32_t devType;
    } cases[] = {
        {"NVR", true, DEV_TYPE_NVR}, {"dvr", true, DEV_TYPE_DVR},   {"Ipc", true, DEV_TYPE_IPC},
        {"Unknown", true, 0},        {"", true, 0},                 {"camera", false, 0},
        {"NVR ", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts at something other than 0, so that the rows expecting 0 prove that the function
        // wrote it.
        uint32_t devType = 0xFFFFFFFF;
        ASSERT_EQ(KindFromName(c.name, &devType), c.known);
        if (c.known) {
            EXPECT_EQ(devType, c.devType);
        }
    }
    EXPECT_EQ(KindFromIndex(0), DEV_TYPE_NVR);
    EXPECT_EQ(KindFromIndex(2), DEV_TYPE_IPC);
    // A negative index gives 0, the same code as the name "Unknown".
    EXPECT_EQ(KindFromIndex(-1), 0u);
}

}  // namespace
