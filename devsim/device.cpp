/*
 * Keeps the configuration of one emulated device and derives from it what the device tells others.
 * CompleteConfig fills the gaps of a configuration, TakeSettings and RestoreFactory change the
 * current values, and Settings gives the network part as it is in effect. MakeRecord and
 * MakeDeviceInfo build their blocks anew from the current values at each call, so a change shows
 * in the next search reply or login without further steps.
 */
#include "devsim/device.h"

#include <cstdio>
#include <cstring>

#include "devsim/filler.h"

using lt::discovery::SetFieldText;

namespace lt::devsim {

NetworkSettings Device::Settings() const {
    NetworkSettings settings;
    settings.ip = config.ip;
    settings.mask = config.mask;
    settings.gateway = config.gateway;
    settings.dns = config.dns;
    // A configured port of 0 stands for the port the listener got: with dataPort 0 and boundPort
    // 40001 the device reports 40001.
    settings.dataPort = config.dataPort != 0 ? config.dataPort : boundPort;
    settings.httpPort = config.httpPort;
    return settings;
}

void Device::TakeSettings(const NetworkSettings& settings) {
    config.ip = settings.ip;
    config.mask = settings.mask;
    config.gateway = settings.gateway;
    config.dns = settings.dns;
    config.dataPort = settings.dataPort;
    config.httpPort = settings.httpPort;
}

bool Device::IsRecorder() const {
    return config.kind == DEV_TYPE_DVR || config.kind == DEV_TYPE_NVR;
}

void Device::RestoreFactory() {
    // Saved first because the assignment from `factory` overwrites the whole configuration, these
    // two fields included.
    Faults faults = config.faults;
    std::string version = config.version;
    config = factory;
    config.faults = faults;
    config.version = version;
    content = factoryContent;
}

DeviceConfig CompleteConfig(const DeviceConfig& in, int index) {
    DeviceConfig config = in;
    // The seed comes first since the mac and the device id below are derived from it. Without a
    // mac the index is its source, so devices without either still get seeds from different texts.
    if (config.seed == 0) {
        config.seed = SeedFromText(config.mac.empty() ? std::to_string(index) : config.mac);
    }
    if (config.mac.empty()) {
        Filler filler(config.seed);
        uint64_t bits = filler.Next();
        // Bytes three and four come from the filler, the last two from the index: index 258 is
        // 0x0102 and ends the mac in "01:02". Generated macs thus differ for indexes up to 65535.
        char mac[24];
        std::snprintf(
            mac, sizeof mac, "00:1A:%02X:%02X:%02X:%02X", static_cast<unsigned>((bits >> 8) & 0xFF),
            static_cast<unsigned>((bits >> 16) & 0xFF), static_cast<unsigned>((index >> 8) & 0xFF),
            static_cast<unsigned>(index & 0xFF));
        config.mac = mac;
    }
    if (config.deviceId.empty()) {
        char id[24];
        // Uses the low 32 bits of the seed and four digits of the index, so index 10007 ends in
        // "0007". The 14 characters fit the buffer.
        std::snprintf(id, sizeof id, "LT%08llX%04d",
                      static_cast<unsigned long long>(config.seed & 0xFFFFFFFFull), index % 10000);
        config.deviceId = id;
    }
    if (config.gateway.empty()) {
        uint32_t value = AddressValue(config.ip);
        // Keeps the lower three bytes of the address value and sets the top one to 1: 0x3901A8C0
        // becomes 0x0101A8C0.
        config.gateway = AddressText((value & 0x00FFFFFFu) | 0x01000000u);
    }
    return config;
}

DeviceRecord MakeRecord(const Device& device) {
    // Starts from recordBase so that the bytes not set below keep the device's own content.
    DeviceRecord record = device.recordBase;
    NetworkSettings settings = device.Settings();
    record.dataPort = settings.dataPort;
    SetFieldText(record.deviceId, device.config.deviceId);
    SetFieldText(record.mac, device.config.mac);
    SetFieldText(record.ip, settings.ip);
    SetFieldText(record.subMask, settings.mask);
    SetFieldText(record.gateway, settings.gateway);
    SetFieldText(record.version, device.config.version);
    SetFieldText(record.dnsServer, settings.dns);
    record.httpPort = settings.httpPort;
    record.devType = device.config.kind;
    return record;
}

_net_sdk_deviceinfo MakeDeviceInfo(const Device& device) {
    _net_sdk_deviceinfo info{};
    // The filler runs before the named fields are set and covers only `reserved`; the rest of the
    // block starts as zeros.
    Filler(device.config.seed ^ 0x696E666Full).Fill(info.reserved, sizeof info.reserved);
    info.deviceType = device.config.kind;
    info.protocolVersion = 1;
    const char* kind = device.config.kind == DEV_TYPE_IPC   ? "IPC"
                       : device.config.kind == DEV_TYPE_DVR ? "DVR"
                       : device.config.kind == DEV_TYPE_NVR ? "NVR"
                                                            : "Device";
    std::string name = std::string(kind) + " " + device.config.deviceId;
    SetFieldText(info.deviceName, name);
    SetFieldText(info.serialNumber, device.config.deviceId);
    SetFieldText(info.firmwareVersion, device.config.version);
    SetFieldText(info.hardwareVersion, "HW-1.0");
    SetFieldText(info.mac, device.config.mac);
    bool recorder = device.IsRecorder();
    // An NVR reports 16 video inputs, a DVR 8 and any other kind 1.
    info.videoInputs = device.config.kind == DEV_TYPE_NVR ? 16 : (recorder ? 8 : 1);
    info.audioInputs = recorder ? 4 : 1;
    info.alarmInputs = recorder ? 4 : 1;
    info.alarmOutputs = recorder ? 2 : 1;
    info.diskCount = recorder ? 1 : 0;
    return info;
}

}  // namespace lt::devsim
