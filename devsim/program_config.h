#pragma once

// What the `devsim` program is told to host: devices from command-line
// settings, a JSON file and a generator, and the emulator's options.

#include <optional>
#include <string>
#include <vector>

#include "devsim/emulator.h"

namespace lt::devsim {

struct Generator {
    int count = 0;
    std::string kind = "mixed";  // ipc, dvr, nvr, mixed or a number
    std::string baseIp = "127.0.0.1";
    uint16_t basePort = 5000;
    int ipStep = 1;    // added to the address for each device
    int portStep = 0;  // added to the port for each device
    // When set, every device gets this address (a batch of new cameras with
    // their factory address) and the ports count up by at least 1.
    std::string sharedIp;
};

struct ProgramConfig {
    EmulatorOptions options;
    DeviceConfig defaults;  // the values a device setting does not set
    std::vector<DeviceConfig> devices;
    Generator generator;
    std::string firmwareFolder;  // write-firmware: where the files go
    uint64_t firmwarePayload = 4 << 20;
    bool writeFirmware = false;
    bool help = false;
    bool showCredentials = false;  // print each device's password at start
};

// A kind by name ("ipc", "dvr", "nvr", any case) or number; none otherwise.
std::optional<uint32_t> ParseKind(const std::string& text);

// Reads "key=value,key=value" device settings onto `device`.
bool ApplyDeviceSettings(const std::string& settings, DeviceConfig& device, std::string* error);

// Reads a JSON configuration (see docs/devsim.md) onto `config`.
bool ApplyJsonConfig(const std::string& text, ProgramConfig& config, std::string* error);

// The devices the generator describes, built on `defaults`.
std::optional<std::vector<DeviceConfig>> GenerateDevices(const Generator& generator,
                                                         const DeviceConfig& defaults,
                                                         std::string* error);

// Reads the command line (argv[0] excluded). Devices of --config, --device
// and --count are all hosted, in that order.
std::optional<ProgramConfig> ParseCommandLine(const std::vector<std::string>& args,
                                              std::string* error);

const char* UsageText();

}  // namespace lt::devsim
