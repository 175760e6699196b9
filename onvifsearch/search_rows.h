#pragma once

// One search list out of the two searches: the native devices as they
// answered, the ONVIF cameras as rows of the same shape, and a device that
// answered both as one row, reached by the native protocol.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "discovery/device_record.h"
#include "discovery/search_row.h"
#include "onvifsearch/camera_search.h"

namespace lt::onvifsearch {

// A camera as a search row: kind IPC, or NVR for a recorder type scope;
// address and HTTP port from its first XAddr that names an IPv4 address
// over plain HTTP (else the address that answered, port 80); MAC and
// version empty, since WS-Discovery tells neither. Its data port, the port
// a login goes to, is the HTTP port too: ONVIF has no other.
DeviceRecord CameraRecord(const FoundCamera& camera);

// What a login told of the device at an address: the MAC and version the
// search cannot tell of a camera.
struct KnownDetails {
    std::string mac;
    std::string version;
};
// The details known of the device at a dotted quad, if any.
using KnownDetailsAt = std::function<std::optional<KnownDetails>(std::string_view ip)>;

// True when two MAC texts name the same address: the same hex digits, in
// any letter case, with any separators.
bool SameMac(std::string_view a, std::string_view b);

// The native devices in their order, then the cameras that no native
// device stands for, in theirs. A camera stands for a native device when
// it answered from or names that device's address, or when a login told
// its MAC (`known`, asked by the camera's address) and that is the native
// device's MAC; the native row is then marked as speaking ONVIF too and
// takes the camera's endpoint. Cameras at one address are one row, the
// first. A camera row carries what `known` tells of it.
std::vector<discovery::SearchRow> MergeSearchRows(const std::vector<DeviceRecord>& native,
                                                  const std::vector<FoundCamera>& cameras,
                                                  const KnownDetailsAt& known = {});

}  // namespace lt::onvifsearch
