/*
 * Gives each test a fresh Emulator that is already started, plus helpers that build a device
 * configuration, add it and wait until the device is back from a reboot. SetUp runs before the
 * test body; Add then returns the index that later calls on the emulator take.
 */
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "devsim/emulator.h"

namespace lt::devsim::testing {

using namespace std::chrono_literals;

// An emulator on loopback with unicast discovery on a port of its own, for
// one test; devices reboot and install quickly.
class EmulatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        EmulatorOptions options;
        options.discovery.bindAddress = "127.0.0.1";
        options.discovery.port = 0;
        options.discovery.replyMode = ReplyMode::Unicast;
        m_emulator = std::make_unique<Emulator>(options);
        std::string error;
        ASSERT_TRUE(m_emulator->Start(&error)) << error;
    }

    static DeviceConfig Config(uint32_t kind, const std::string& ip = "127.0.0.1") {
        DeviceConfig config;
        config.kind = kind;
        config.ip = ip;
        config.rebootMs = 200;
        config.installMs = 100;
        config.password = "secret";
        return config;
    }

    int Add(const DeviceConfig& config) {
        std::string error;
        int index = m_emulator->AddDevice(config, &error);
        // EXPECT rather than ASSERT, because a gtest ASSERT cannot return from a function that has
        // a result. After a failure the caller gets the negative index.
        EXPECT_GE(index, 0) << error;
        return index;
    }

    bool WaitRunning(int device, int reboots, std::chrono::milliseconds timeout = 5s) {
        return m_emulator->WaitFor(
            device,
            [reboots](const DeviceSnapshot& s) {
                // Status alone could be met by a device that has not gone down yet, so the reboot
                // count has to be reached too.
                return s.status == DeviceStatus::Running && s.rebootCount >= reboots;
            },
            timeout);
    }

    std::unique_ptr<Emulator> m_emulator;
};

}  // namespace lt::devsim::testing
