#pragma once

#include "devsim/emulator.h"
#include "devsim/event_loop.h"
#include "devsim/owned_timer.h"

namespace lt::devsim {

struct Device;

// Accepts the SDK connections of one device on its data port.
class DataListener : public Watched {
public:
    DataListener(Emulator::Impl& impl, Device& device);
    void OnEvents(uint32_t events) override;

private:
    // Room for one more connection, made by closing the oldest one that has
    // not logged in when the device holds its share of those already; false
    // when every place is taken by a logged-in session.
    bool MakeRoom();

    Emulator::Impl& m_impl;
    Device& m_device;
    // Stops with the listener, when it is released to the loop.
    OwnedTimer m_resume;
};

}  // namespace lt::devsim
