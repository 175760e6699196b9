#pragma once

// What a successful login learns about the device (296 bytes), carried as
// is in the login result of the device protocol (docs/device-protocol.md).

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct _net_sdk_deviceinfo {
    uint32_t deviceType;       // the device's kind code
    uint32_t protocolVersion;  // protocol version the device speaks
    char deviceName[64];
    char serialNumber[32];
    char firmwareVersion[24];
    char hardwareVersion[24];
    char mac[24];
    uint16_t videoInputs;
    uint16_t audioInputs;
    uint16_t alarmInputs;
    uint16_t alarmOutputs;
    uint16_t diskCount;
    uint16_t reserved0;
    uint8_t reserved[108];
};
#pragma pack(pop)
static_assert(sizeof(_net_sdk_deviceinfo) == 296);
static_assert(offsetof(_net_sdk_deviceinfo, deviceName) == 8);
static_assert(offsetof(_net_sdk_deviceinfo, firmwareVersion) == 104);
static_assert(offsetof(_net_sdk_deviceinfo, mac) == 152);
static_assert(offsetof(_net_sdk_deviceinfo, reserved) == 188);
