#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>

#include "devsim/emulator.h"
#include "devsim/event_loop.h"
#include "discovery/device_record.h"

namespace lt::devsim {

struct Device;

// The UDP side of every device: one socket answers searches for all running
// devices and applies network changes to the devices with the MAC they name.
class DiscoveryService : public Watched {
public:
    explicit DiscoveryService(Emulator::Impl& impl) : m_impl(impl) {}
    ~DiscoveryService() override;

    bool Open(std::string* error);
    uint16_t Port() const { return m_port; }
    int Fd() const { return m_fd; }
    void OnEvents(uint32_t events) override;

private:
    void Answer(const sockaddr_in& from);
    void ApplyChange(const DeviceRecord& record);
    void ApplyChangeTo(Device& device, const DeviceRecord& record);

    Emulator::Impl& m_impl;
    int m_fd = -1;
    uint16_t m_port = 0;
};

}  // namespace lt::devsim
