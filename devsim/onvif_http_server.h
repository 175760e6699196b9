#pragma once

// The HTTP side of one ONVIF device: libmicrohttpd without threads of its
// own, driven from the emulator's event loop (its epoll descriptor is
// watched there), so every SOAP request runs on the event thread under the
// emulator's lock like the rest of the device. A firmware image goes to an
// upload server of its own (onvif_upload_server.h), which this one opens
// and lets go of.

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "devsim/emulator.h"
#include "devsim/event_loop.h"
#include "devsim/owned_timer.h"

struct MHD_Daemon;
struct MHD_Connection;

namespace lt::devsim {

struct Device;

class OnvifUploadServer;

class OnvifHttpServer : public Watched {
public:
    OnvifHttpServer(Emulator::Impl& impl, Device& device);
    ~OnvifHttpServer() override;

    // Serves on `listenFd`, a bound and listening socket that the server
    // takes over (and closes when it stops).
    [[nodiscard]] bool Open(int listenFd, std::string* error);
    // Stops serving at once: the listening socket and every connection are
    // closed. The object itself is freed through the loop.
    void Close();
    void OnEvents(uint32_t events) override;
    // Opens the upload URI's server for `path` on the device's address, in
    // place of an earlier one; its port, or 0 when it cannot listen.
    uint16_t OpenUpload(const std::string& path, std::string* error);

    class Request;

private:
    void Run();
    template <typename Server>
    friend struct MhdHandlers;
    int Access(MHD_Connection* connection, const char* url, const char* method,
               const char* uploadData, size_t* uploadSize, Request*& request);
    void Completed(std::unique_ptr<Request> request);
    // Lets go of the upload server, which is freed off the lock.
    void CloseUpload();

    Emulator::Impl& m_impl;
    Device& m_device;
    MHD_Daemon* m_daemon = nullptr;
    int m_epoll = -1;
    // The server reads these bytes for every nonce it makes or checks, so
    // they live as long as it does.
    unsigned char m_nonceSeed[32] = {};
    // Calls the server again when one of its connections times out.
    OwnedTimer m_timeout;
    // Requests whose connection waits for a slow answer. The server must
    // not be stopped while one is suspended, so Close resumes them first.
    std::set<Request*> m_suspended;
    std::shared_ptr<OnvifUploadServer> m_upload;
};

}  // namespace lt::devsim
