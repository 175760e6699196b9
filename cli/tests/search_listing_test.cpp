// How a camera's ProbeMatch becomes a search row, and how the two searches
// become one list.

#include "cli/search_listing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "onvif/discovery_messages.h"

using lt::cli::CameraRecord;
using lt::cli::MergeSearchResults;
using lt::discovery::FieldText;
using lt::onvif::MakeScope;
using lt::onvifsearch::FoundCamera;

namespace {

// Builds a camera as a search would find it. `from` is the address the answer came from, kept
// apart from every address in the XAddrs so that a test can tell which one was used. The endpoint
// is put together first, because xaddrs and from are moved away further down.
FoundCamera Camera(std::vector<std::string> xaddrs, std::vector<std::string> scopes = {},
                   std::string from = "10.0.0.99") {
    FoundCamera camera;
    camera.target.endpoint = "urn:uuid:" + (xaddrs.empty() ? from : xaddrs.front());
    camera.target.types = {lt::onvif::NetworkVideoTransmitterType()};
    camera.target.scopes = std::move(scopes);
    camera.target.xaddrs = std::move(xaddrs);
    camera.from = std::move(from);
    return camera;
}

}  // namespace

TEST(CameraRecord, TakesTheFirstXAddrThatNamesAnIpv4Address) {
    struct Case {
        const char* name;
        std::vector<std::string> xaddrs;
        const char* ip;
        uint16_t httpPort;
    } cases[] = {
        {"port given", {"http://10.0.0.5:8080/onvif/device_service"}, "10.0.0.5", 8080},
        {"default port", {"http://10.0.0.5/onvif/device_service"}, "10.0.0.5", 80},
        {"host name, then address",
         {"http://cam.local/onvif/device_service", "http://10.0.0.6:81/onvif/device_service"},
         "10.0.0.6", 81},
        {"IPv6 only", {"http://[fe80::1]/onvif/device_service"}, "10.0.0.99", 80},
        {"not http", {"https://10.0.0.7/onvif/device_service"}, "10.0.0.99", 80},
        {"not a URL", {"10.0.0.8 and more"}, "10.0.0.99", 80},
        {"none", {}, "10.0.0.99", 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DeviceRecord record = CameraRecord(Camera(c.xaddrs));
        EXPECT_EQ(FieldText(record.ip), c.ip);
        EXPECT_EQ(record.httpPort, c.httpPort);
        EXPECT_EQ(FieldText(record.mac), "");
        EXPECT_EQ(FieldText(record.version), "");
        // No case gives a scope, so this is the kind of a camera that says nothing about it.
        EXPECT_EQ(record.devType, DEV_TYPE_IPC);
    }
}

// Both cameras carry the same transmitter type, so the scope alone decides the kind.
TEST(CameraRecord, ARecorderTypeScopeMakesAnNvr) {
    const std::string xaddr = "http://10.0.0.5/onvif/device_service";
    EXPECT_EQ(CameraRecord(Camera({xaddr}, {MakeScope("type", "Network_Video_Storage")})).devType,
              DEV_TYPE_NVR);
    EXPECT_EQ(
        CameraRecord(Camera({xaddr}, {MakeScope("type", "Network_Video_Transmitter")})).devType,
        DEV_TYPE_IPC);
}

// A camera at a native device's address is that device; the others follow
// the native ones.
TEST(MergeSearchResults, OneEntryPerAddress) {
    // Only address and MAC are set; the HTTP port stays 0, so the camera on port 8080 can match by
    // its address alone.
    DeviceRecord native{};
    lt::discovery::SetFieldText(native.ip, "10.0.0.5");
    lt::discovery::SetFieldText(native.mac, "00:1A:2B:00:00:05");
    const auto entries = MergeSearchResults(
        {native}, {Camera({"http://10.0.0.5:8080/onvif/device_service"}),
                   Camera({"http://10.0.0.6/onvif/device_service"})});
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_FALSE(entries[0].onvif);
    EXPECT_TRUE(entries[0].alsoOnvif);
    // The MAC shows that the native record was kept, since a camera's record has none.
    EXPECT_EQ(FieldText(entries[0].record.mac), "00:1A:2B:00:00:05");
    EXPECT_TRUE(entries[1].onvif);
    EXPECT_FALSE(entries[1].alsoOnvif);
    EXPECT_EQ(FieldText(entries[1].record.ip), "10.0.0.6");
}
