#pragma once

#include <cstdint>

#include "discovery/device_record.h"

// Where a kind name is shown: the unrecognised fallback differs.
enum class KindPlace { List, InfoDialog };

// "DVR", "NVR", "IPC", or "Unknown" (lists) / "Unknown Device" (dialog).
const char* DeviceKindName(uint32_t devType, KindPlace place);

// The two recorder kinds share one path in every kind-dependent operation.
inline bool IsRecorderKind(uint32_t devType) {
    return devType == DEV_TYPE_DVR || devType == DEV_TYPE_NVR;
}
