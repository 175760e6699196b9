#pragma once

// The upload URI of one ONVIF device's firmware upgrade, on a port of the
// device's address: libmicrohttpd with a thread of its own, so that the
// megabytes of an image are read beside the event thread, not on it, and
// many cameras' images are read at once as many cameras would. The thread
// takes the emulator's lock only to show the device what arrived: the
// per-cent as it moves, the cut, the end.
//
// Lifetime: the device's HTTP server opens one per StartFirmwareUpgrade and
// lets go of it (Detach, under the lock) when it closes or opens the next.
// Freeing it stops its thread, which may be waiting for the lock, so it is
// freed with the lock released (EventLoop::DeleteUnlocked).

#include <cstdint>
#include <memory>
#include <string>

#include "devsim/emulator.h"

struct MHD_Daemon;
struct MHD_Connection;

namespace lt::devsim {

struct Device;
template <typename Server>
struct MhdHandlers;

class OnvifUploadServer {
public:
    // Serves POSTs to `path` only.
    OnvifUploadServer(Emulator::Impl& impl, Device& device, std::string path);
    // Never with the emulator's lock held.
    ~OnvifUploadServer();
    OnvifUploadServer(const OnvifUploadServer&) = delete;
    OnvifUploadServer& operator=(const OnvifUploadServer&) = delete;

    // Listens on a free port of `ip`; under the lock.
    [[nodiscard]] bool Open(const std::string& ip, std::string* error);
    uint16_t Port() const { return m_port; }
    // Under the lock: the device is done with this server; from now on a
    // request to it is cut and touches the device no more.
    void Detach() { m_detached = true; }

    class Request;

private:
    template <typename Server>
    friend struct MhdHandlers;
    int Access(MHD_Connection* connection, const char* url, const char* method,
               const char* uploadData, size_t* uploadSize, Request*& request);
    void Completed(std::unique_ptr<Request> request);

    Emulator::Impl& m_impl;
    Device& m_device;
    const std::string m_path;
    bool m_detached = false;  // under the emulator's lock
    MHD_Daemon* m_daemon = nullptr;
    uint16_t m_port = 0;
};

}  // namespace lt::devsim
