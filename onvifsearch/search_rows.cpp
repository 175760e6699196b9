/*
 * Turns cameras found over ONVIF into device records and merges them with the native search's
 * devices into one list. MergeSearchRows first lays down a row for each native device and indexes
 * those rows by address and MAC digits. Each camera then goes through CameraRecord and is looked
 * up in both indexes: a hit marks the native rows, a miss adds a row unless an earlier camera row
 * has that address. Native rows come first and none is removed or moved, so the stored indexes
 * stay valid.
 */
#include "onvifsearch/search_rows.h"

#include <QString>
#include <QUrl>
#include <cctype>
#include <unordered_map>
#include <unordered_set>

#include "discovery/address_plan.h"
#include "onvif/discovery_messages.h"

namespace lt::onvifsearch {

using discovery::FieldText;
using discovery::ProtocolKind;
using discovery::SearchRow;

namespace {

constexpr uint16_t HTTP_DEFAULT_PORT = 80;

// The type scopes that recorders announce instead of, or beside, a
// camera's.
bool AnnouncesRecorder(const onvif::DiscoveryTarget& target) {
    for (const char* value : {"Network_Video_Storage", "Network_Video_Recorder"}) {
        const std::string scope = onvif::MakeScope("type", value);
        for (const std::string& have : target.scopes) {
            // Scopes are compared as whole strings, so one spelled in another letter case is no
            // recorder scope.
            if (have == scope) {
                return true;
            }
        }
    }
    return false;
}

// Reduces a MAC to a form that can serve as a map key: "00-1A-2B" becomes "001a2b". The casts to
// unsigned char are needed because the cctype functions are undefined for negative char values.
std::string MacDigits(std::string_view mac) {
    std::string digits;
    for (char c : mac) {
        if (std::isxdigit(static_cast<unsigned char>(c))) {
            digits.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        }
    }
    return digits;
}

}  // namespace

DeviceRecord CameraRecord(const FoundCamera& camera) {
    DeviceRecord record{};
    record.devType = AnnouncesRecorder(camera.target) ? DEV_TYPE_NVR : DEV_TYPE_IPC;
    std::string address = camera.from;
    uint16_t httpPort = HTTP_DEFAULT_PORT;
    for (const std::string& xaddr : camera.target.xaddrs) {
        const QUrl url(QString::fromStdString(xaddr), QUrl::StrictMode);
        // A host name or an IPv6 host gives no value here, and the loop moves on to the next
        // XAddr; nothing is looked up in DNS.
        const std::optional<uint32_t> host = discovery::ParseAddress(url.host().toStdString());
        if (!url.isValid() || url.scheme() != QLatin1String("http") || !host) {
            continue;
        }
        address = discovery::AddressText(*host);
        httpPort = static_cast<uint16_t>(url.port(HTTP_DEFAULT_PORT));
        break;
    }
    discovery::SetFieldText(record.ip, address);
    record.httpPort = httpPort;
    record.dataPort = httpPort;
    return record;
}

// Two texts without a single hex digit are not the same MAC, or devices that report none would all
// count as one.
bool SameMac(std::string_view a, std::string_view b) {
    const std::string digits = MacDigits(a);
    return !digits.empty() && digits == MacDigits(b);
}

std::vector<SearchRow> MergeSearchRows(const std::vector<DeviceRecord>& native,
                                       const std::vector<FoundCamera>& cameras,
                                       const KnownDetailsAt& known) {
    std::vector<SearchRow> rows;
    rows.reserve(native.size() + cameras.size());
    // The native rows by address and by MAC: a thousand cameras against a
    // thousand devices must not cost a million comparisons.
    std::unordered_map<std::string, std::vector<size_t>> nativeAt;
    std::unordered_map<std::string, std::vector<size_t>> nativeWithMac;
    for (const DeviceRecord& record : native) {
        // rows.size() before the push_back below is the index this record is about to get. Several
        // native devices may share one address, hence a list of indexes.
        nativeAt[std::string(FieldText(record.ip))].push_back(rows.size());
        // Rows without a MAC stay out of the index, so a login that told an empty MAC finds
        // nothing in it.
        if (std::string digits = MacDigits(FieldText(record.mac)); !digits.empty()) {
            nativeWithMac[std::move(digits)].push_back(rows.size());
        }
        rows.push_back({record, ProtocolKind::Native, false, {}});
    }
    std::unordered_set<std::string> cameraAt;  // the addresses of the camera rows so far
    for (const FoundCamera& camera : cameras) {
        SearchRow row{CameraRecord(camera), ProtocolKind::Onvif, false, camera.target.endpoint};
        const std::string ip(FieldText(row.record.ip));
        const std::optional<KnownDetails> details = known ? known(ip) : std::nullopt;
        if (details) {
            discovery::SetFieldText(row.record.mac, details->mac);
            discovery::SetFieldText(row.record.version, details->version);
        }
        std::vector<size_t> same;
        // When both addresses are equal the same row is collected twice, which does no harm:
        // marking it again changes nothing.
        for (const std::string& address : {ip, camera.from}) {
            if (auto found = nativeAt.find(address); found != nativeAt.end()) {
                same.insert(same.end(), found->second.begin(), found->second.end());
            }
        }
        if (details) {
            if (auto found = nativeWithMac.find(MacDigits(details->mac));
                found != nativeWithMac.end()) {
                same.insert(same.end(), found->second.begin(), found->second.end());
            }
        }
        for (size_t index : same) {
            rows[index].alsoOnvif = true;
            // If several cameras match one native row, the first one's endpoint stays.
            if (rows[index].endpoint.empty()) {
                rows[index].endpoint = camera.target.endpoint;
            }
        }
        // The address is entered only for a camera that matched no native row; a second such
        // camera at that address fails the insert and is dropped.
        if (same.empty() && cameraAt.insert(ip).second) {
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

}  // namespace lt::onvifsearch
