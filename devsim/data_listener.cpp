#include "devsim/data_listener.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "devsim/emulator_impl.h"
#include "devsim/sdk_session.h"

namespace lt::devsim {

namespace {
// Connections one device keeps at once; more are closed at once, so a peer
// that opens connections without end cannot exhaust the process.
constexpr size_t MAX_CONNECTIONS_PER_DEVICE = 256;
// Of those, connections that have not logged in yet. A new one beyond this
// takes the place of the oldest of them, so peers that connect and never
// log in cannot keep a real login out.
constexpr size_t MAX_UNAUTHENTICATED_PER_DEVICE = 32;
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
        if (!MakeRoom()) {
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

bool DataListener::MakeRoom() {
    size_t waiting = 0;
    SdkSession* oldest = nullptr;
    for (SdkSession* session : m_device.connections) {
        if (session->IsLoggedIn()) {
            continue;
        }
        ++waiting;
        if (oldest == nullptr || session->Serial() < oldest->Serial()) {
            oldest = session;
        }
    }
    if (waiting < MAX_UNAUTHENTICATED_PER_DEVICE &&
        m_device.connections.size() < MAX_CONNECTIONS_PER_DEVICE) {
        return true;
    }
    if (oldest == nullptr) {
        return false;  // every place is a logged-in session
    }
    oldest->Close();
    return true;
}

}  // namespace lt::devsim
