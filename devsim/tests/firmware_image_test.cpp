/*
 * Checks the firmware files the emulator works with: the tag in the first ten bytes, the header
 * parsed back from a built file, and the sample files written to disk. The tests write with
 * BuildFirmware or WriteSampleFirmware and read back with ParseFirmwareHeader or ReadFirmwareTag,
 * so both sides have to agree on the layout.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "devsim/firmware_image.h"
#include "discovery/device_record.h"

namespace lt::devsim {
namespace {

// A leading space or sign uses up one of the ten bytes: " 1213267970" is cut to a space and nine
// digits and reads as 121326797. Input that does not start with a number gives 0 and is not an
// error.
TEST(FirmwareImageTest, TagIsReadLikeAtoiWithinTenBytes) {
    struct Case {
        const char* name;
        const char* bytes;
        int64_t tag;
    } cases[] = {
        {"ten digits", "1213267970rest", 1213267970},
        {"space first: nine digits", " 1213267970", 121326797},
        {"sign", "+1213267971", 121326797},
        {"minus", "-12", -12},
        {"leading tab", "\t42abc", 42},
        {"no digits", "firmware.bin", 0},
        {"short", "12", 12},
        {"empty", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReadFirmwareTag(reinterpret_cast<const uint8_t*>(c.bytes), std::strlen(c.bytes)),
                  c.tag);
    }
}

TEST(FirmwareImageTest, BuiltFileCarriesTagVersionAndSize) {
    std::vector<uint8_t> file = BuildFirmware(DEV_TYPE_NVR, "V4.3.0", 1000);
    ASSERT_EQ(file.size(), FIRMWARE_HEADER_SIZE + 1000);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 10), "1213267971");
    auto header = ParseFirmwareHeader(file.data(), file.size());
    ASSERT_TRUE(header);
    EXPECT_EQ(header->tag, DEV_TYPE_NVR);
    EXPECT_EQ(header->version, "V4.3.0");
    EXPECT_EQ(header->payloadSize, 1000u);
    EXPECT_FALSE(ParseFirmwareHeader(file.data(), FIRMWARE_HEADER_SIZE - 1));
    // Byte 11 lies behind the ten tag digits, so the tag is still good and the refusal has to come
    // from the rest of the header.
    file[11] = '?';
    EXPECT_FALSE(ParseFirmwareHeader(file.data(), file.size()));
    // A version that fills its field is cut, never read past it.
    auto longVersion = BuildFirmware(DEV_TYPE_IPC, std::string(40, 'v'), 0);
    EXPECT_EQ(ParseFirmwareHeader(longVersion.data(), longVersion.size())->version,
              std::string(23, 'v'));
}

TEST(FirmwareImageTest, SampleFilesHaveOneFilePerKindAndOneThatIsNone) {
    std::string folder = ::testing::TempDir() + "devsim-firmware-test";
    std::filesystem::remove_all(folder);
    std::string error;
    // The parent folder was just removed, so the writer has to create both levels.
    auto files = WriteSampleFirmware(folder + "/nested", 4096, &error);
    ASSERT_EQ(files.size(), 4u) << error;
    std::vector<int64_t> tags;
    for (const std::string& path : files) {
        std::ifstream in(path, std::ios::binary);
        char head[10] = {};
        in.read(head, 10);
        tags.push_back(ReadFirmwareTag(reinterpret_cast<uint8_t*>(head), 10));
    }
    EXPECT_EQ(tags, (std::vector<int64_t>{DEV_TYPE_IPC, DEV_TYPE_DVR, DEV_TYPE_NVR, 0}));
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace lt::devsim
