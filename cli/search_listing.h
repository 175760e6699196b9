#pragma once

// One list out of the two searches: native devices as they answered, ONVIF
// cameras as rows of the same shape, and a device that answered both once.

#include <vector>

#include "discovery/device_record.h"
#include "onvifsearch/camera_search.h"

namespace lt::cli {

struct SearchEntry {
    DeviceRecord record{};
    bool onvif = false;      // found by WS-Discovery only
    bool alsoOnvif = false;  // a native device that answered the Probe too
};

// A camera as a search row: kind IPC, or NVR for a recorder type scope;
// address and HTTP port from its first XAddr that names an IPv4 address
// (else the address that answered, port 80); MAC and version empty until a
// login reads them.
DeviceRecord CameraRecord(const onvifsearch::FoundCamera& camera);

// The native devices in their order, each marked when a camera answered at
// its address, then the cameras that no native device stands for.
std::vector<SearchEntry> MergeSearchResults(const std::vector<DeviceRecord>& native,
                                            const std::vector<onvifsearch::FoundCamera>& cameras);

}  // namespace lt::cli
