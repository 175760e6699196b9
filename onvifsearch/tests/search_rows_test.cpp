// How a camera's ProbeMatch becomes a search row, and how the native and
// the ONVIF search become one list.
#include "onvifsearch/search_rows.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "onvif/discovery_messages.h"

namespace lt::onvifsearch {
namespace {

using discovery::FieldText;
using discovery::ProtocolKind;
using discovery::SearchRow;
using discovery::SetFieldText;

// A plain pointer, so the cases below wrap the text before it in std::string; two C strings cannot
// be joined with +.
const char* const SERVICE = "/onvif/device_service";

// Puts "urn:uuid:" before the endpoint, so "c7" here is "urn:uuid:c7" in the expected rows. `from`
// is separate from the XAddrs, which lets a case have a camera answer from one address and name
// another.
FoundCamera Camera(const std::string& endpoint, std::vector<std::string> xaddrs,
                   std::string from, std::vector<std::string> scopes = {}) {
    FoundCamera camera;
    camera.target.endpoint = "urn:uuid:" + endpoint;
    // Neither CameraRecord nor MergeSearchRows reads the types; the search has already sorted by
    // them.
    camera.target.types = {onvif::NetworkVideoTransmitterType()};
    camera.target.scopes = std::move(scopes);
    camera.target.xaddrs = std::move(xaddrs);
    camera.from = std::move(from);
    return camera;
}

// The merge looks only at the address and the MAC. Kind, data port and version are filled in to
// make a plausible device, but the Row comparison below does not cover them.
DeviceRecord Native(const char* ip, const char* mac) {
    DeviceRecord record{};
    record.devType = DEV_TYPE_NVR;
    record.dataPort = 5000;
    SetFieldText(record.ip, ip);
    SetFieldText(record.mac, mac);
    SetFieldText(record.version, "4.2.0");
    return record;
}

TEST(CameraRecordTest, KindAddressAndPortFromTheProbeMatch) {
    const struct {
        const char* name;
        std::vector<std::string> xaddrs;
        std::vector<std::string> scopes;
        const char* ip;
        uint16_t httpPort;
        uint32_t devType;
    } cases[] = {
        {"port given", {"http://10.0.0.5:8080/onvif/device_service"}, {}, "10.0.0.5", 8080,
         DEV_TYPE_IPC},
        {"default port", {"http://10.0.0.5/onvif/device_service"}, {}, "10.0.0.5", 80,
         DEV_TYPE_IPC},
        {"host name, then address",
         {"http://cam.local/onvif/device_service", "http://10.0.0.6:81/onvif/device_service"},
         {}, "10.0.0.6", 81, DEV_TYPE_IPC},
        {"IPv6 only", {"http://[fe80::1]/onvif/device_service"}, {}, "10.0.0.99", 80,
         DEV_TYPE_IPC},
        {"https only", {"https://10.0.0.7/onvif/device_service"}, {}, "10.0.0.99", 80,
         DEV_TYPE_IPC},
        {"not a URL", {"10.0.0.8 and more"}, {}, "10.0.0.99", 80, DEV_TYPE_IPC},
        {"no XAddr", {}, {}, "10.0.0.99", 80, DEV_TYPE_IPC},
        {"recorder scope",
         {"http://10.0.0.5/onvif/device_service"},
         {onvif::MakeScope("type", "Network_Video_Storage")}, "10.0.0.5", 80, DEV_TYPE_NVR},
        {"other recorder scope",
         {"http://10.0.0.5/onvif/device_service"},
         {onvif::MakeScope("type", "video_encoder"),
          onvif::MakeScope("type", "Network_Video_Recorder")},
         "10.0.0.5", 80, DEV_TYPE_NVR},
        {"camera scope",
         {"http://10.0.0.5/onvif/device_service"},
         {onvif::MakeScope("type", "Network_Video_Transmitter")}, "10.0.0.5", 80, DEV_TYPE_IPC},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DeviceRecord record = CameraRecord(Camera("a", c.xaddrs, "10.0.0.99", c.scopes));
        EXPECT_EQ(FieldText(record.ip), c.ip);
        EXPECT_EQ(record.httpPort, c.httpPort);
        EXPECT_EQ(record.devType, c.devType);
        // The record starts out zeroed and CameraRecord leaves these two fields alone; only
        // MergeSearchRows fills them, from a login.
        EXPECT_EQ(FieldText(record.mac), "");
        EXPECT_EQ(FieldText(record.version), "");
        // Checked against the expected HTTP port, so the fallback cases must give data port 80 as
        // well.
        EXPECT_EQ(record.dataPort, c.httpPort);
    }
}

TEST(SameMacTest, SameDigitsInAnyCaseAndWithAnySeparator) {
    // Both sides come down to "001a2b3c4d5e".
    EXPECT_TRUE(SameMac("00:1A:2B:3C:4D:5E", "00-1a-2b-3c-4d-5e"));
    EXPECT_TRUE(SameMac("001a2b3c4d5e", "00:1A:2B:3C:4D:5E"));
    // One differing last digit is enough to tell two devices apart.
    EXPECT_FALSE(SameMac("00:1A:2B:3C:4D:5E", "00:1A:2B:3C:4D:5F"));
    EXPECT_FALSE(SameMac("", ""));
    // Separators alone leave no digits, which counts as no MAC, just like the empty text above.
    EXPECT_FALSE(SameMac("--", ""));
}

// What each row of the merged list is: its address, protocol, whether a
// native row speaks ONVIF too, and its endpoint.
struct Row {
    std::string ip;
    ProtocolKind protocol;
    bool alsoOnvif;
    std::string endpoint;
    // Shows whether a camera row took over the MAC a login told, and that a native row keeps its
    // own spelling of it.
    std::string mac;
    // Lets EXPECT_EQ compare whole vectors of rows, so order and number are checked along with the
    // fields.
    bool operator==(const Row&) const = default;
};

// GoogleTest uses this to print rows when a comparison fails. It finds the operator by
// argument-dependent lookup, so it has to stay in the namespace of Row.
std::ostream& operator<<(std::ostream& out, const Row& row) {
    return out << row.ip << (row.protocol == ProtocolKind::Onvif ? " onvif" : " native")
               << (row.alsoOnvif ? "+onvif " : " ") << row.endpoint << " " << row.mac;
}

// Copies the texts out of the records' fields into strings, so the result can be compared with
// literals and does not depend on the list it was made from.
std::vector<Row> Rows(const std::vector<SearchRow>& rows) {
    std::vector<Row> out;
    for (const SearchRow& row : rows) {
        out.push_back({std::string(FieldText(row.record.ip)), row.protocol, row.alsoOnvif,
                       row.endpoint, std::string(FieldText(row.record.mac))});
    }
    return out;
}

// All cases share the two native devices, and the expected lists name both each time. A native row
// that no camera matched must therefore come out unmarked and without an endpoint.
TEST(MergeSearchRowsTest, ADeviceThatAnswersBothIsOneNativeRow) {
    const auto N = ProtocolKind::Native;
    const auto O = ProtocolKind::Onvif;
    const std::vector<DeviceRecord> natives = {Native("10.0.0.5", "00:1A:2B:00:00:05"),
                                               Native("10.0.0.6", "00:1A:2B:00:00:06")};
    // Logins told the MACs of the cameras at these addresses.
    const std::map<std::string, KnownDetails> logins = {
        {"10.0.0.16", {"00-1a-2b-00-00-06", "V5.1"}},
        {"10.0.0.17", {"00:1A:2B:00:00:17", "V5.2"}},
    };
    const KnownDetailsAt known = [&](std::string_view ip) -> std::optional<KnownDetails> {
        const auto found = logins.find(std::string(ip));
        return found == logins.end() ? std::nullopt : std::optional(found->second);
    };
    const struct {
        const char* name;
        std::vector<FoundCamera> cameras;
        std::vector<Row> rows;
    } cases[] = {
        {"cameras only beside the natives",
         {Camera("c7", {std::string("http://10.0.0.7") + SERVICE}, "10.0.0.7"),
          Camera("c8", {std::string("http://10.0.0.8:8080") + SERVICE}, "10.0.0.8")},
         {{"10.0.0.5", N, false, "", "00:1A:2B:00:00:05"},
          {"10.0.0.6", N, false, "", "00:1A:2B:00:00:06"},
          {"10.0.0.7", O, false, "urn:uuid:c7", ""},
          {"10.0.0.8", O, false, "urn:uuid:c8", ""}}},
        {"same address",
         {Camera("c5", {std::string("http://10.0.0.5:8080") + SERVICE}, "10.0.0.5")},
         {{"10.0.0.5", N, true, "urn:uuid:c5", "00:1A:2B:00:00:05"},
          {"10.0.0.6", N, false, "", "00:1A:2B:00:00:06"}}},
        {"answered from the address, names another",
         {Camera("c6", {std::string("http://10.0.1.6") + SERVICE}, "10.0.0.6")},
         {{"10.0.0.5", N, false, "", "00:1A:2B:00:00:05"},
          {"10.0.0.6", N, true, "urn:uuid:c6", "00:1A:2B:00:00:06"}}},
        {"same MAC once a login told it",
         {Camera("c16", {std::string("http://10.0.0.16") + SERVICE}, "10.0.0.16")},
         {{"10.0.0.5", N, false, "", "00:1A:2B:00:00:05"},
          {"10.0.0.6", N, true, "urn:uuid:c16", "00:1A:2B:00:00:06"}}},
        {"a known MAC of no native device",
         {Camera("c17", {std::string("http://10.0.0.17") + SERVICE}, "10.0.0.17")},
         {{"10.0.0.5", N, false, "", "00:1A:2B:00:00:05"},
          {"10.0.0.6", N, false, "", "00:1A:2B:00:00:06"},
          {"10.0.0.17", O, false, "urn:uuid:c17", "00:1A:2B:00:00:17"}}},
        {"two endpoints at one address",
         {Camera("c7", {std::string("http://10.0.0.7") + SERVICE}, "10.0.0.7"),
          Camera("c7b", {std::string("http://10.0.0.7:81") + SERVICE}, "10.0.0.7")},
         {{"10.0.0.5", N, false, "", "00:1A:2B:00:00:05"},
          {"10.0.0.6", N, false, "", "00:1A:2B:00:00:06"},
          {"10.0.0.7", O, false, "urn:uuid:c7", ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // `known` is passed in every case; for an address without a login it returns nullopt, and
        // the merge then goes by address alone.
        EXPECT_EQ(Rows(MergeSearchRows(natives, c.cameras, known)), c.rows);
    }
}

// With no native devices there is nothing to merge into, so the camera must come out as a row of
// its own and its MAC and version can only stem from the login.
TEST(MergeSearchRowsTest, ACameraRowCarriesWhatALoginToldOfIt) {
    const std::vector<SearchRow> rows = MergeSearchRows(
        {}, {Camera("c9", {std::string("http://10.0.0.9") + SERVICE}, "10.0.0.9")},
        [](std::string_view ip) -> std::optional<KnownDetails> {
            if (ip == "10.0.0.9") {
                return KnownDetails{"00:1A:2B:00:00:09", "V5.3.1"};
            }
            return std::nullopt;
        });
    // ASSERT rather than EXPECT, because rows[0] is read next and an empty list must end the test
    // here.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(FieldText(rows[0].record.mac), "00:1A:2B:00:00:09");
    EXPECT_EQ(FieldText(rows[0].record.version), "V5.3.1");
    // Without any login the same camera has neither.
    const std::vector<SearchRow> unknown = MergeSearchRows(
        {}, {Camera("c9", {std::string("http://10.0.0.9") + SERVICE}, "10.0.0.9")});
    // Here `known` is left at its default, an empty std::function. Calling one throws
    // std::bad_function_call, so the merge has to test it first; this call covers that path.
    ASSERT_EQ(unknown.size(), 1u);
    EXPECT_EQ(FieldText(unknown[0].record.mac), "");
}

}  // namespace
}  // namespace lt::onvifsearch
