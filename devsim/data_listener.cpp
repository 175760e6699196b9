#include "devsim/data_listener.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "devsim/emulator_impl.h"

namespace lt::devsim {

namespace {
// Connections one device keeps at once; more are closed at once, so a peer
// that opens connections without end cannot exhaust the process.
constexpr size_t MAX_CONNECTIONS_PER_DEVICE = 256;
// How long a listener rests when the process is out of descriptors, instead
// of spinning on a connection it cannot take.
constexpr auto RESUME_AFTER = std::chrono::milliseconds(100);
}  // namespace

DataListener::DataListener(Emulator::Impl& impl, Device& device)
    : m_impl(impl), m_device(device), m_resume(impl.Loop(), *this) {}

void DataListener::OnEvents(uint32_t) {
    for (int i = 0; i < 32; ++i) {
        int fd = accept4(m_device.listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                m_impl.Loop().Modify(m_device.listenFd, 0, this);
                m_resume.Start(RESUME_AFTER,
                               [this] { m_impl.Loop().Modify(m_device.listenFd, EPOLLIN, this); });
            }
            return;
        }
        if (m_device.connections.size() >= MAX_CONNECTIONS_PER_DEVICE) {
            close(fd);
            continue;
        }
        // Replies and progress messages are small and written one at a time;
        // without this they wait behind Nagle while the peer streams an upgrade.
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        m_impl.Adopt(m_device, fd);
    }
}

}  // namespace lt::devsim
