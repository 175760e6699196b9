#pragma once

// The emulator's inside, shared by its sockets. Everything here runs under
// m_mutex: on the event thread while it dispatches, or on a caller's thread
// inside a public Emulator operation.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "devsim/device.h"
#include "devsim/emulator.h"
#include "devsim/event_loop.h"

namespace lt::devsim {

class DiscoveryService;
class OnvifHttpServer;
class WsDiscoveryResponder;

class Emulator::Impl {
public:
    explicit Impl(EmulatorOptions options);
    ~Impl();

    bool Start(std::string* error);
    void Stop();
    int AddDevice(const DeviceConfig& config, std::string* error);

    Device* GetDevice(int index) const;
    Device* FindByMac(const std::string& mac) const;
    // Every device with this mac, in the order they were added.
    std::vector<Device*> AllByMac(const std::string& mac) const;
    const std::vector<std::unique_ptr<Device>>& Devices() const { return m_devices; }
    const EmulatorOptions& Options() const { return m_options; }
    EventLoop& Loop() { return m_loop; }
    uint16_t DiscoveryPortLocked() const;
    uint16_t OnvifDiscoveryPortLocked() const;

    // Reboots `device` after `afterMs` (so a reply can reach the peer first):
    // connections dropped, silent for its reboot time, then it binds its
    // (maybe new) address and port. `gone` keeps it down for good.
    void Reboot(Device& device, uint32_t afterMs = 0, bool gone = false);
    void DropConnections(Device& device);
    void Log(Device& device, std::string operation);
    // Takes a new accepted connection of `device`.
    void Adopt(Device& device, int fd);
    // Removes a closed connection; it is freed after the running batch.
    void Release(SdkSession* session);
    // Wakes the callers of WaitFor.
    void Changed() { m_changed.notify_all(); }

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;

private:
    bool OpenListener(Device& device, std::string* error);
    bool OpenOnvifServer(Device& device, std::string* error);
    void CloseListener(Device& device);
    // The WS-Discovery socket, opened with the first ONVIF device.
    bool OpenOnvifDiscovery(std::string* error);
    // Joins the group on the device's interface and sends its Hello.
    void Announce(Device& device);
    // Applies (or, by a fault, drops) the address change an ONVIF device
    // took before its reboot.
    void TakePendingAddress(Device& device);
    // Installs the version of an ONVIF firmware image taken before the reboot.
    void TakePendingVersion(Device& device);
    void Boot(Device& device);
    void Run();

    EmulatorOptions m_options;
    EventLoop m_loop;
    std::vector<std::unique_ptr<Device>> m_devices;
    std::unordered_multimap<std::string, int> m_byMac;
    std::unordered_map<SdkSession*, std::unique_ptr<SdkSession>> m_sessions;
    std::unordered_map<Device*, std::unique_ptr<DataListener>> m_listeners;
    std::unique_ptr<DiscoveryService> m_discovery;
    std::unique_ptr<WsDiscoveryResponder> m_onvifDiscovery;
    std::unordered_map<Device*, std::unique_ptr<OnvifHttpServer>> m_onvifServers;
    std::thread m_thread;
    bool m_stopping = false;
    bool m_started = false;
};

}  // namespace lt::devsim
