// devsim: hosts emulated devices until SIGINT or SIGTERM, or writes sample
// firmware files. See docs/devsim.md.

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "devsim/emulator.h"
#include "devsim/firmware_image.h"
#include "devsim/program_config.h"

namespace {

// Gives the label for a device's status line; an unlisted kind still gets a printable text, never
// null.
const char* KindText(uint32_t kind) {
    switch (kind) {
        case DEV_TYPE_IPC:
            return "IPC";
        case DEV_TYPE_DVR:
            return "DVR";
        case DEV_TYPE_NVR:
            return "NVR";
        default:
            return "other";
    }
}

}  // namespace

int main(int argc, char** argv) {
    using namespace lt::devsim;
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    std::optional<ProgramConfig> config = ParseCommandLine(args, &error);
    if (!config) {
        std::fprintf(stderr, "devsim: %s\n%s", error.c_str(), UsageText());
        return 2;
    }
    if (config->help) {
        std::fputs(UsageText(), stdout);
        return 0;
    }
    if (config->writeFirmware) {
        std::vector<std::string> files =
            WriteSampleFirmware(config->firmwareFolder, config->firmwarePayload, &error);
        if (files.empty()) {
            std::fprintf(stderr, "devsim: %s\n", error.c_str());
            return 1;
        }
        for (const std::string& file : files) {
            std::printf("%s\n", file.c_str());
        }
        return 0;
    }
    if (config->devices.empty()) {
        std::fprintf(stderr, "devsim: no devices\n%s", UsageText());
        return 2;
    }

    // The signals are taken by sigwait below, not by a handler.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    Emulator emulator(config->options);
    for (const DeviceConfig& device : config->devices) {
        if (emulator.AddDevice(device, &error) < 0) {
            std::fprintf(stderr, "devsim: %s\n", error.c_str());
            return 1;
        }
    }
    if (!emulator.Start(&error)) {
        std::fprintf(stderr, "devsim: %s\n", error.c_str());
        return 1;
    }
    // Passwords go to the output (often a log file) only when asked for.
    for (int i = 0; i < emulator.DeviceCount(); ++i) {
        DeviceSnapshot device = emulator.Snapshot(i);
        bool showPassword = config->showCredentials && !device.config.password.empty();
        const char* protocols = device.config.protocols == Protocols::Native  ? ""
                                : device.config.protocols == Protocols::Onvif ? " onvif"
                                                                              : " native+onvif";
        std::printf("device %d %s %s:%u http %u mac %s version %s user %s%s%s%s\n", i,
                    KindText(device.config.kind), device.config.ip.c_str(), device.boundDataPort,
                    device.config.httpPort, device.config.mac.c_str(),
                    device.config.version.c_str(), device.config.user.c_str(),
                    showPassword ? " password " : "",
                    showPassword ? device.config.password.c_str() : "", protocols);
    }
    const DiscoveryOptions& discovery = config->options.discovery;
    if (discovery.enabled) {
        std::printf("discovery %s:%u, %s replies\n", discovery.bindAddress.c_str(),
                    emulator.DiscoveryPort(),
                    discovery.replyMode == ReplyMode::Broadcast ? "broadcast" : "unicast");
    }
    if (uint16_t port = emulator.OnvifDiscoveryPort(); port != 0) {
        std::printf("onvif discovery %s:%u\n",
                    config->options.onvifDiscovery.bindAddress.c_str(), port);
    }
    std::printf("ready\n");
    std::fflush(stdout);

    int signal = 0;
    sigwait(&stopSignals, &signal);
    emulator.Stop();
    return 0;
}
