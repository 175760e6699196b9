#pragma once

// Benchmarks run the emulator in a child process, so that the figures of the
// SDK's process are the SDK's own.

#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "devsim/emulator.h"

namespace lt::sdkbench {

struct EmulatedDevice {
    std::string ip;
    uint16_t port = 0;
};

// Forks a process that hosts one device per config and reports the ports
// of their logins (the data port; an ONVIF-only device's HTTP port); it runs
// until Stop().
class CEmulatorProcess {
public:
    bool Start(const std::vector<devsim::DeviceConfig>& configs) {
        int ports[2];
        int quit[2];
        if (pipe(ports) != 0 || pipe(quit) != 0) {
            return false;
        }
        m_child = fork();
        if (m_child == 0) {
            close(ports[0]);
            close(quit[1]);
            devsim::EmulatorOptions options;
            options.discovery.enabled = false;
            options.onvifDiscovery.enabled = false;
            devsim::Emulator emulator(options);
            emulator.Start();
            for (const auto& config : configs) {
                int index = emulator.AddDevice(config);
                // The port of the device's login: an ONVIF-only device's
                // is its HTTP port.
                const bool onvifOnly = config.SpeaksOnvif() && !config.SpeaksNative();
                uint16_t port = index < 0       ? 0
                                : onvifOnly ? emulator.HttpPort(index)
                                            : emulator.DataPort(index);
                if (write(ports[1], &port, sizeof(port)) != sizeof(port)) {
                    _exit(1);
                }
            }
            char byte;
            // Ends when the parent closes its end (or dies).
            while (read(quit[0], &byte, 1) > 0) {
            }
            emulator.Stop();
            _exit(0);
        }
        close(ports[1]);
        close(quit[0]);
        m_quit = quit[1];
        for (const auto& config : configs) {
            uint16_t port = 0;
            if (read(ports[0], &port, sizeof(port)) != sizeof(port) || port == 0) {
                close(ports[0]);
                return false;
            }
            m_devices.push_back({config.ip, port});
        }
        close(ports[0]);
        return true;
    }

    void Stop() {
        if (m_quit >= 0) {
            close(m_quit);
            m_quit = -1;
            waitpid(m_child, nullptr, 0);
        }
    }
    ~CEmulatorProcess() { Stop(); }

    const std::vector<EmulatedDevice>& Devices() const { return m_devices; }
    pid_t Pid() const { return m_child; }

private:
    pid_t m_child = -1;
    int m_quit = -1;
    std::vector<EmulatedDevice> m_devices;
};

// Resident memory of a process in KiB, from /proc.
inline long ResidentKiB(pid_t pid = 0) {
    std::string path = pid == 0 ? "/proc/self/status" : "/proc/" + std::to_string(pid) + "/status";
    std::ifstream status(path);
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

inline double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Loopback addresses 127.0.1.1 upward, one per device.
inline std::string LoopbackAddress(int index) {
    return "127.0." + std::to_string(1 + index / 250) + "." + std::to_string(1 + index % 250);
}

}  // namespace lt::sdkbench
