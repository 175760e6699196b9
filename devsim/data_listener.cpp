#include "devsim/data_listener.h"

#include <sys/socket.h>
#include <unistd.h>

#include "devsim/emulator_impl.h"

namespace lt::devsim {

namespace {
// Connections one device keeps at once; more are closed at once, so a peer
// that opens connections without end cannot exhaust the process.
constexpr size_t MAX_CONNECTIONS_PER_DEVICE = 64;
}  // namespace

void DataListener::OnEvents(uint32_t) {
    for (int i = 0; i < 32; ++i) {
        int fd = accept4(m_device.listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            return;
        }
        if (m_device.connections.size() >= MAX_CONNECTIONS_PER_DEVICE) {
            close(fd);
            continue;
        }
        m_impl.Adopt(m_device, fd);
    }
}

}  // namespace lt::devsim
