#pragma once

#include <string>

#include "discovery/device_record.h"
#include "discovery/protocol_kind.h"

namespace lt::discovery {

// One row of the search list: a device as the native search or the ONVIF
// search found it. A device that answered both is one row, reached by the
// native protocol.
struct SearchRow {
    DeviceRecord record{};
    ProtocolKind protocol = ProtocolKind::Native;
    // A native device that answered the ONVIF search too.
    bool alsoOnvif = false;
    // The WS-Discovery endpoint address (urn:uuid:...) of a device that
    // answered the ONVIF search; empty for one that did not.
    std::string endpoint;
};

}  // namespace lt::discovery
