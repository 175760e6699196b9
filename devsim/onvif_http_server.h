#pragma once

// The HTTP side of one ONVIF device: libmicrohttpd without threads of its
// own, driven from the emulator's event loop (its epoll descriptor is
// watched there), so every request runs on the event thread under the
// emulator's lock like the rest of the device.

#include <set>
#include <string>

#include "devsim/emulator.h"
#include "devsim/event_loop.h"
#include "devsim/owned_timer.h"

struct MHD_Daemon;
struct MHD_Connection;

namespace lt::devsim {

struct Device;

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

    class Request;

private:
    void Run();
    static int OnAccess(void* self, MHD_Connection* connection, const char* url,
                        const char* method, const char* version, const char* uploadData,
                        size_t* uploadSize, void** state);
    static void OnCompleted(void* self, MHD_Connection* connection, void** state, int reason);
    int Access(MHD_Connection* connection, const char* url, const char* method,
               const char* uploadData, size_t* uploadSize, Request*& request);
    int Upload(MHD_Connection* connection, const char* uploadData, size_t* uploadSize,
               Request& request);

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
};

}  // namespace lt::devsim
