#include "devsim/discovery_service.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "devsim/discovery_frames.h"
#include "devsim/emulator_impl.h"
#include "devsim/local_address.h"

using lt::discovery::FieldText;

namespace lt::devsim {

DiscoveryService::~DiscoveryService() {
    if (m_fd >= 0) {
        close(m_fd);
    }
}

bool DiscoveryService::Open(std::string* error) {
    const DiscoveryOptions& options = m_impl.Options().discovery;
    // Shared failure path. It reads errno before close, which may change it, and sets m_fd back to
    // -1 so that the destructor does not close the descriptor a second time.
    auto fail = [&](const std::string& what) {
        if (error != nullptr) {
            *error = what + ": " + std::strerror(errno);
        }
        if (m_fd >= 0) {
            close(m_fd);
            m_fd = -1;
        }
        return false;
    };
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(options.port);
    if (inet_pton(AF_INET, options.bindAddress.c_str(), &address.sin_addr) != 1) {
        // inet_pton returns 0 for malformed text without setting errno, so it is set here for the
        // message.
        errno = EINVAL;
        return fail("discovery address " + options.bindAddress);
    }
    if (options.replyMode == ReplyMode::Broadcast && !BroadcastIsContained()) {
        // A broadcast from the root namespace would leave the machine.
        if (error != nullptr) {
            *error = "broadcast replies only inside a network namespace of their own";
        }
        return false;
    }
    m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0) {
        return fail("discovery socket");
    }
    int one = 1;
    setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (options.replyMode == ReplyMode::Broadcast) {
        // Without this option the system refuses to send to the broadcast address.
        setsockopt(m_fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    }
    // A search of 1024 devices is a burst of 1024 replies from this socket.
    int buffer = 4 << 20;
    setsockopt(m_fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    if (bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        return fail("discovery bind " + options.bindAddress + ":" + std::to_string(options.port));
    }
    // With port 0 in the options the system picks one at bind; asking the socket gives m_port the
    // real number in either case.
    socklen_t length = sizeof address;
    getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    if (!m_impl.Loop().Watch(m_fd, EPOLLIN, this)) {
        return fail("discovery watch");
    }
    return true;
}

void DiscoveryService::OnEvents(uint32_t) {
    // Bounded so that a flood of datagrams cannot keep the loop from the
    // devices' connections.
    for (int i = 0; i < 64; ++i) {
        uint8_t datagram[2048];
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        // The socket itself is blocking, so MSG_DONTWAIT is what ends this loop when the queue is
        // empty. MSG_TRUNC returns the datagram's full length: one of 3000 bytes gives 3000,
        // though only 2048 were stored, and the check below sees it.
        ssize_t size = recvfrom(m_fd, datagram, sizeof datagram, MSG_DONTWAIT | MSG_TRUNC,
                                reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (size < 0) {
            return;
        }
        if (static_cast<size_t>(size) > sizeof datagram) {
            continue;  // longer than any request: dropped
        }
        std::optional<DiscoveryRequest> request =
            ParseDiscoveryRequest(datagram, static_cast<size_t>(size));
        if (!request) {
            continue;
        }
        if (request->command == CMD_SEARCH) {
            Answer(from);
        } else {
            ApplyChange(request->record);
        }
    }
}

void DiscoveryService::Answer(const sockaddr_in& from) {
    const DiscoveryOptions& options = m_impl.Options().discovery;
    sockaddr_in to = from;
    if (options.replyMode == ReplyMode::Broadcast) {
        to = sockaddr_in{};
        to.sin_family = AF_INET;
        to.sin_port = htons(options.replyPort);
        to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    }
    for (const auto& device : m_impl.Devices()) {
        if (device->status != DeviceStatus::Running || device->config.faults.silentToSearch ||
            !device->config.SpeaksNative()) {
            continue;
        }
        auto reply = BuildSearchReply(MakeRecord(*device));
        sendto(m_fd, reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr*>(&to),
               sizeof to);
    }
}

void DiscoveryService::ApplyChange(const DeviceRecord& record) {
    // A frame is addressed by MAC only: every clone takes it.
    for (Device* device : m_impl.AllByMac(std::string(FieldText(record.mac)))) {
        ApplyChangeTo(*device, record);
    }
}

void DiscoveryService::ApplyChangeTo(Device& device, const DeviceRecord& record) {
    if (device.status != DeviceStatus::Running || !device.config.SpeaksNative()) {
        return;
    }
    if (device.config.faults.dropNetworkChanges > 0) {
        --device.config.faults.dropNetworkChanges;
        m_impl.Log(device, "NetworkChange dropped");
        return;
    }
    std::optional<NetworkSettings> settings = SettingsFromRecord(record);
    if (!settings) {
        m_impl.Log(device, "NetworkChange refused");
        return;
    }
    device.TakeSettings(*settings);
    m_impl.Log(device, "NetworkChange " + settings->ip + ":" + std::to_string(settings->dataPort));
    m_impl.Reboot(device);
}

}  // namespace lt::devsim
