#pragma once

// Socket helpers with deadlines, for the login handshake and the firmware
// transfer worker; every wait is bounded by a deadline and can be cut short
// by a cancel descriptor.

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

#include "sdk/protocol/frame_reader.h"

namespace lt::sdk {

using Clock = std::chrono::steady_clock;

// Fills `address` from dotted-quad text and a port; false when the text is
// not an IPv4 address.
bool MakeAddress(const char* ip, uint16_t port, sockaddr_in& address);

// A connected non-blocking TCP socket, or -1. Each of `tries` attempts waits
// at most `wait`; one that times out or fails otherwise pauses
// REFUSED_RETRY_GAP, at most `wait`, before the next. A refused connection
// (a device restarting: its address is up, its service not yet) counts as
// no attempt and is tried again as long as the first attempt's `wait`
// lasts: every QUICK_REFUSED_GAP for QUICK_REFUSED_SPAN, then every
// REFUSED_RETRY_GAP. So a device back from a short restart is reached
// within a few tens of milliseconds, and one that refuses for long is asked
// a few times a second. A caller that loops bounds its own rate (a failed
// login lasts its whole slot). `refused`, when given, is set when the peer
// refused a connection (nothing listens on the port) and no attempt
// connected.
constexpr std::chrono::milliseconds QUICK_REFUSED_GAP{40};
constexpr std::chrono::milliseconds QUICK_REFUSED_SPAN{1000};
constexpr std::chrono::milliseconds REFUSED_RETRY_GAP{250};

int ConnectWithin(const sockaddr_in& address, std::chrono::milliseconds wait, uint32_t tries,
                  int cancelFd = -1, bool* refused = nullptr);

// Sleeps until `deadline` unless `cancelFd` (when not -1) becomes readable.
void WaitOut(int cancelFd, Clock::time_point deadline);

enum class ChannelError { None, Timeout, Closed, Broken, Cancelled };

// Frames over one non-blocking socket, each call bounded by a deadline.
class CFrameChannel {
public:
    explicit CFrameChannel(int fd, int cancelFd = -1) : m_fd(fd), m_cancelFd(cancelFd) {}
    ~CFrameChannel();
    CFrameChannel(const CFrameChannel&) = delete;
    CFrameChannel& operator=(const CFrameChannel&) = delete;

    bool Send(std::span<const uint8_t> bytes, Clock::time_point deadline);
    std::optional<protocol::Frame> Receive(Clock::time_point deadline);

    // Gives the socket away (to the I/O loop); the channel no longer closes it.
    int Release();
    int Fd() const { return m_fd; }
    ChannelError Error() const { return m_error; }
    protocol::CFrameReader& Reader() { return m_reader; }

private:
    // Waits for `events` on the socket; false on timeout or cancel.
    bool WaitFor(short events, Clock::time_point deadline);

    int m_fd;
    int m_cancelFd;
    protocol::CFrameReader m_reader;
    ChannelError m_error = ChannelError::None;
};

}  // namespace lt::sdk
