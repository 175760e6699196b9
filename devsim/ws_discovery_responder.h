#pragma once

// The WS-Discovery side of every ONVIF device: one UDP socket answers each
// Probe with one ProbeMatches per matching device, unicast to the sender
// and sent from the device's own address; Hello and Bye announce a device
// that comes up or goes down.

#include <netinet/in.h>

#include <cstdint>
#include <set>
#include <string>

#include "devsim/emulator.h"
#include "devsim/event_loop.h"

namespace lt::devsim {

struct Device;

class WsDiscoveryResponder : public Watched {
public:
    explicit WsDiscoveryResponder(Emulator::Impl& impl) : m_impl(impl) {}
    ~WsDiscoveryResponder() override;

    [[nodiscard]] bool Open(std::string* error);
    uint16_t Port() const { return m_port; }
    int Fd() const { return m_fd; }
    void OnEvents(uint32_t events) override;

    // Joins the multicast group on the interface that holds `ip`; once per
    // address, and only where multicast cannot leave the namespace.
    void Join(const std::string& ip);
    void Hello(const Device& device);
    void Bye(const Device& device);

private:
    void Answer(const std::string& datagram, const sockaddr_in& from);
    void Send(const std::string& datagram, const sockaddr_in& to, const std::string& fromIp);
    bool MayAnnounce() const;

    Emulator::Impl& m_impl;
    int m_fd = -1;
    uint16_t m_port = 0;
    sockaddr_in m_announce{};
    bool m_contained = false;
    std::set<std::string> m_joined;
};

}  // namespace lt::devsim
