#pragma once

#include "devsim/emulator.h"
#include "devsim/event_loop.h"

namespace lt::devsim {

struct Device;

// Accepts the SDK connections of one device on its data port.
class DataListener : public Watched {
public:
    DataListener(Emulator::Impl& impl, Device& device) : m_impl(impl), m_device(device) {}
    void OnEvents(uint32_t events) override;
    // Cancels a pending resume; called before the listener goes away.
    void Cancel();

private:
    Emulator::Impl& m_impl;
    Device& m_device;
    EventLoop::TimerId m_resume = 0;
};

}  // namespace lt::devsim
