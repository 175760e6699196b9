#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "device/upgrade_device.h"
#include "devsim/emulator.h"
#include "discovery/device_record.h"
#include "discovery/search_engine.h"

namespace lt::testing {

// Short enough that a failed login try is retried quickly, long enough for a
// sanitizer build on a busy machine.
constexpr uint32_t TEST_CONNECT_WAIT_MS = 1000;
constexpr uint32_t TEST_LIVENESS_MS = 10000;
constexpr std::chrono::milliseconds WAIT_LIMIT{10000};

// The SDK for one test: set up with short times, and at the end every status
// thread stopped before the SDK is cleaned up.
class QuickSdk {
public:
    QuickSdk();
    ~QuickSdk();
    QuickSdk(const QuickSdk&) = delete;
    QuickSdk& operator=(const QuickSdk&) = delete;
};

// An emulator on loopback whose search answers go back to the asker.
class EmulatedLan {
public:
    EmulatedLan();
    // Adds a device on `config.ip` with a picked data port; -1 on failure.
    int Add(lt::devsim::DeviceConfig config);
    lt::devsim::Emulator& Emulator() { return m_emulator; }
    const lt::devsim::Emulator& Emulator() const { return m_emulator; }
    // The record a search reply carries for the device now.
    DeviceRecord SearchRecord(int device) const;
    // What a hand-added device knows: address, data port, kind; no mac.
    DeviceRecord TypedRecord(int device) const;
    lt::discovery::SearchEndpoints Endpoints() const;
    DetailsSearch Search() const;
    // The operations of a device apart from logins, logouts and status
    // polls, which the status thread makes on its own time.
    std::vector<std::string> Commands(int device) const;
    // The number of logged-in SDK sessions of a device.
    int Sessions(int device) const;
    bool WaitForSessions(int device, int sessions, std::chrono::milliseconds timeout) const;

private:
    lt::devsim::Emulator m_emulator;
};

// A loopback UDP port held open, as another program would hold it: a search
// bound to it cannot send. Port() is 0 when none could be had.
class HeldLoopbackPort {
public:
    HeldLoopbackPort();
    ~HeldLoopbackPort();
    HeldLoopbackPort(const HeldLoopbackPort&) = delete;
    HeldLoopbackPort& operator=(const HeldLoopbackPort&) = delete;
    uint16_t Port() const { return m_port; }

private:
    int m_fd = -1;
    uint16_t m_port = 0;
};

lt::devsim::DeviceConfig DeviceAt(const std::string& ip, uint32_t kind = DEV_TYPE_IPC);

// A connection object as the adding code makes it, not started yet.
std::unique_ptr<CUpgradeDevice> MakeConnection(
    const DeviceRecord& record, CListener* listener, DetailsSearch search,
    lt::device::CDeviceProtocol& protocol = lt::device::DefaultProtocol());

}  // namespace lt::testing
