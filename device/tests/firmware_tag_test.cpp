/*
 * Checks how a firmware file is recognised by the number at its start, first on bytes in memory
 * and then on real files. Both tests run a table of cases, with each case's name traced so that a
 * failure tells which one it was. The second test works in a folder beside the test program, which
 * it clears before and removes after.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "device/firmware_tag.h"
#include "discovery/device_record.h"
#include "platform/module_directory.h"

namespace {

namespace fs = std::filesystem;

TEST(FirmwareTag, ReadsTheFirstTenBytesAsAtoiDoes) {
    struct Case {
        const char* name;
        // A std::string carries its length, so a NUL can sit inside. In that case the literal is
        // split after "\0", because "\03" would be read as one octal escape.
        std::string bytes;
        // 64 bits wide, since ten digits can reach 9999999999, beyond a 32-bit integer.
        int64_t tag;
        bool firmware;
    } cases[] = {
        {"DVR code", "1213267970LTFW01", DEV_TYPE_DVR, true},
        {"IPC code", "1213267969", DEV_TYPE_IPC, true},
        {"NVR code, eleventh digit not read", "12132679719", DEV_TYPE_NVR, true},
        {"a leading space leaves nine digits", " 1213267970", 121326797, false},
        {"tab and sign", "\t+12345678", 12345678, false},
        {"negative", "-121326797", -121326797, false},
        {"digits end at the first other byte", "1213x67970", 1213, false},
        {"no digits", "LTFW011213", 0, false},
        {"ten nines do not overflow", "9999999999", 9999999999, false},
        {"short", "12", 12, false},
        {"empty", "", 0, false},
        {"NUL inside",
         std::string("12\0"
                     "3",
                     4),
         12, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The length goes along with the bytes, so the end is known without a terminating NUL.
        const int64_t tag = FirmwareTag(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(tag, c.tag);
        EXPECT_EQ(IsFirmwareTag(tag), c.firmware);
    }
}

TEST(FirmwareTag, HeadOfAFileSaysWhetherItOpenedAndHowMuchItRead) {
    const fs::path folder = fs::path(lt::ModuleDirectory()) / "firmware-tag-test.files";
    fs::remove_all(folder);
    fs::create_directories(folder);
    auto write = [&](const char* name, const std::string& bytes) {
        // The stream closes with this statement, so the file is complete before the table hands
        // its path on.
        std::ofstream(folder / name, std::ios::binary) << bytes;
        return (folder / name).string();
    };
    struct Case {
        const char* name;
        std::string path;
        bool opened;
        size_t bytesRead;
        int64_t tag;
    } cases[] = {
        {"firmware", write("fw.tar", "1213267971" + std::string(100, 'x')), true, 10, DEV_TYPE_NVR},
        {"short file", write("short", "42"), true, 2, 42},
        {"empty file", write("empty", ""), true, 0, 0},
        {"missing", (folder / "missing").string(), false, 0, 0},
        {"a folder", folder.string(), false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FirmwareHead head = ReadFirmwareHead(c.path);
        EXPECT_EQ(head.opened, c.opened);
        // Empty and missing files both give 0 bytes and tag 0; only `opened` tells them apart.
        EXPECT_EQ(head.bytesRead, c.bytesRead);
        EXPECT_EQ(head.tag, c.tag);
    }
    fs::remove_all(folder);
}

}  // namespace
