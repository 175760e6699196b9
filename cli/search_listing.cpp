/*
 * Turns ONVIF search answers into the row type of native devices and joins both result lists into
 * one. MergeSearchResults puts the native rows first and indexes them by the text of their
 * address, then has CameraRecord build a row for each camera and looks its address up. A hit only
 * marks native rows; a miss appends the camera's own row.
 */
#include "cli/search_listing.h"

#include <QUrl>
#include <map>
#include <string>

#include "discovery/address_plan.h"
#include "onvif/discovery_messages.h"

namespace lt::cli {

namespace {

constexpr uint16_t HTTP_DEFAULT_PORT = 80;

// Type scopes that recorders announce instead of, or beside, a camera's.
bool AnnouncesRecorder(const onvif::DiscoveryTarget& target) {
    for (const char* value : {"Network_Video_Storage", "Network_Video_Recorder"}) {
        const std::string scope = onvif::MakeScope("type", value);
        for (const std::string& have : target.scopes) {
            if (have == scope) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

DeviceRecord CameraRecord(const onvifsearch::FoundCamera& camera) {
    DeviceRecord record{};
    record.devType = AnnouncesRecorder(camera.target) ? DEV_TYPE_NVR : DEV_TYPE_IPC;
    std::string address = camera.from;
    uint16_t httpPort = HTTP_DEFAULT_PORT;
    for (const std::string& xaddr : camera.target.xaddrs) {
        const QUrl url(QString::fromStdString(xaddr), QUrl::StrictMode);
        const std::optional<uint32_t> host = discovery::ParseAddress(url.host().toStdString());
        // An https XAddr or one whose host does not parse as an address is passed over, not fatal:
        // the next one is tried, and `from` with port 80 stands if none fits.
        if (!url.isValid() || url.scheme() != "http" || !host) {
            continue;
        }
        address = discovery::AddressText(*host);
        httpPort = static_cast<uint16_t>(url.port(HTTP_DEFAULT_PORT));
        break;
    }
    discovery::SetFieldText(record.ip, address);
    record.httpPort = httpPort;
    return record;
}

std::vector<SearchEntry> MergeSearchResults(const std::vector<DeviceRecord>& native,
                                            const std::vector<onvifsearch::FoundCamera>& cameras) {
    std::vector<SearchEntry> entries;
    entries.reserve(native.size() + cameras.size());
    std::map<std::string, std::vector<size_t>> nativeAt;
    for (const DeviceRecord& record : native) {
        // The size before the push is the index of the row about to be added. An address holds a
        // list because two native records may share it, and then both get marked.
        nativeAt[std::string(discovery::FieldText(record.ip))].push_back(entries.size());
        entries.push_back({record, false, false});
    }
    for (const onvifsearch::FoundCamera& camera : cameras) {
        SearchEntry entry{CameraRecord(camera), true, false};
        auto same = nativeAt.find(std::string(discovery::FieldText(entry.record.ip)));
        if (same == nativeAt.end()) {
            // The new row is not put into nativeAt, so two cameras at one address stay two rows.
            entries.push_back(entry);
            continue;
        }
        for (size_t index : same->second) {
            entries[index].alsoOnvif = true;
        }
    }
    return entries;
}

}  // namespace lt::cli
