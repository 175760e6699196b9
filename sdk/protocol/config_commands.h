#pragma once

// The configuration commands a device answers through the SDK's Get/Set
// configuration calls.

#include <cstdint>

// IPC configuration commands.
constexpr uint32_t IPC_GET_NETWORK = 0x5010;
constexpr uint32_t IPC_SET_NETWORK = 0x5011;
constexpr uint32_t IPC_REBOOT = 0x5330;
constexpr uint32_t IPC_RESTORE_DEFAULTS = 0x5331;
// Recorder configuration commands.
constexpr uint32_t DVR_GET_NETWORK_ADDRESS = 0x601;
constexpr uint32_t DVR_GET_NETWORK_PORTS = 0x602;
constexpr uint32_t DVR_SET_NETWORK = 0x606;
