#pragma once

#include <cstdint>

#include "discovery/device_record.h"

namespace lt::discovery {

// Where a kind name is shown: the unrecognised fallback differs.
enum class KindPlace { List, InfoDialog };

}  // namespace lt::discovery

// "DVR", "NVR", "IPC", or "Unknown" (lists) / "Unknown Device" (dialog).
const char* DeviceKindName(uint32_t devType, lt::discovery::KindPlace place);

namespace lt::discovery {

// The two recorder kinds share one path in every kind-dependent operation.
inline bool IsRecorderKind(uint32_t devType) {
    return devType == DEV_TYPE_DVR || devType == DEV_TYPE_NVR;
}

}  // namespace lt::discovery
