#pragma once

// One emulated device inside the emulator: its current and factory
// configuration, the content of its blocks, and what is running on it.
// Owned and touched only under the emulator's lock.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "devsim/emulator.h"
#include "devsim/event_loop.h"
#include "devsim/network_blocks.h"
#include "discovery/device_record.h"
#include "sdk/protocol/device_info.h"

namespace lt::devsim {

class SdkSession;
class DataListener;
class OnvifHttpServer;

// What an ONVIF device holds beyond the configuration.
struct OnvifState {
    std::string endpoint;  // urn:uuid, stable from the seed
    // Address and HTTP port taken by the device service, applied at the next
    // reboot; empty ip: nothing pending.
    std::string pendingIp;
    std::string pendingMask;
    uint16_t pendingHttpPort = 0;
    OnvifHttpServer* server = nullptr;
    uint16_t boundHttpPort = 0;
    // The version an accepted image brings at the next reboot.
    std::string pendingVersion;
};

struct Device {
    int index = 0;
    DeviceConfig config;   // current values
    DeviceConfig factory;  // what a restore goes back to
    BlockContent content;
    BlockContent factoryContent;
    DeviceRecord recordBase{};  // reserved bytes of the search reply
    DeviceStatus status = DeviceStatus::Running;
    int listenFd = -1;
    uint16_t boundPort = 0;
    std::string boundIp;  // the address the listener holds, or last held
    DataListener* listener = nullptr;
    std::set<SdkSession*> connections;
    int sessions = 0;  // logged-in control connections
    int heldLogins = 0;  // control logins held by Faults::holdLogins
    int rebootCount = 0;
    int upgradePercent = 0;
    bool upgradeRunning = false;
    // A restart waits for the end of a recorder configuration bracket.
    bool restartPending = false;
    uint32_t nextSessionId = 1;
    uint64_t statusPolls = 0;
    size_t largestOutputBacklog = 0;
    std::vector<std::string> operations;
    EventLoop::TimerId bootTimer = 0;
    EventLoop::Clock::time_point bootedAt = EventLoop::Clock::now();
    OnvifState onvif;

    NetworkSettings Settings() const;
    void TakeSettings(const NetworkSettings& settings);
    bool IsRecorder() const;
    // Back to the factory network settings, block content and credentials;
    // the firmware version and the fault knobs stay.
    void RestoreFactory();
};

// Fills the fields left empty in `config` (mac, deviceId, gateway, seed) from
// its index and seed.
DeviceConfig CompleteConfig(const DeviceConfig& config, int index);

// The record a search reply carries for the device now.
DeviceRecord MakeRecord(const Device& device);

// The information block a successful login returns.
_net_sdk_deviceinfo MakeDeviceInfo(const Device& device);

}  // namespace lt::devsim
