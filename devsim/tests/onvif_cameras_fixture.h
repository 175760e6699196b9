#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "devsim/emulator.h"

namespace lt::devsim::testing {

// ONVIF cameras on loopback for one test, without either discovery socket:
// the test names each camera by its address and HTTP port.
class OnvifCamerasTest : public ::testing::Test {
protected:
    void SetUp() override {
        EmulatorOptions options;
        options.discovery.enabled = false;
        options.onvifDiscovery.enabled = false;
        m_emulator = std::make_unique<Emulator>(options);
        std::string error;
        ASSERT_TRUE(m_emulator->Start(&error)) << error;
    }

    // An ONVIF-only camera at `ip` on a port the system picks, changed by
    // `adjust` before it is added.
    int AddCamera(const std::string& ip, const std::string& password,
                  const std::function<void(DeviceConfig&)>& adjust = {}) {
        DeviceConfig config;
        config.protocols = Protocols::Onvif;
        config.ip = ip;
        config.httpPort = 0;
        config.password = password;
        if (adjust) {
            adjust(config);
        }
        std::string error;
        const int index = m_emulator->AddDevice(config, &error);
        EXPECT_GE(index, 0) << error;
        return index;
    }

    std::string Ip(int camera) const { return m_emulator->Snapshot(camera).config.ip; }
    // IP:PORT of the camera's device service.
    std::string Named(int camera) const {
        return Ip(camera) + ":" + std::to_string(m_emulator->HttpPort(camera));
    }
    // Whether the camera logged an operation that starts with `prefix`.
    bool Saw(int camera, const std::string& prefix) const {
        for (const std::string& line : m_emulator->Operations(camera)) {
            if (line.rfind(prefix, 0) == 0) {
                return true;
            }
        }
        return false;
    }

    std::unique_ptr<Emulator> m_emulator;
};

}  // namespace lt::devsim::testing
