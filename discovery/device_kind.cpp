/*
 * Maps a device kind code to display text; an unrecognised code gets a fallback that depends on
 * where it is shown.
 */
#include "discovery/device_kind.h"

using lt::discovery::KindPlace;

const char* DeviceKindName(uint32_t devType, KindPlace place) {
    if (devType == DEV_TYPE_DVR) {
        return "DVR";
    }
    if (devType == DEV_TYPE_NVR) {
        return "NVR";
    }
    if (devType == DEV_TYPE_IPC) {
        return "IPC";
    }
    return place == KindPlace::List ? "Unknown" : "Unknown Device";
}
