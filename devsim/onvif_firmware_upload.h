#pragma once

// One firmware image arriving at an ONVIF device's upload URI (handed out
// by StartFirmwareUpgrade): its header is read, the rest only counted, so
// an image of any size costs no memory. The bytes are taken on the upload
// server's thread without the emulator's lock; what they do to the device
// is shown under it.

#include <cstdint>
#include <string>

#include "devsim/emulator.h"
#include "devsim/firmware_image.h"
#include "devsim/onvif_device_service.h"

namespace lt::devsim {

struct Device;

class OnvifFirmwareUpload {
public:
    // Under the emulator's lock. `declaredSize` is the request's
    // Content-Length (0 when it has none).
    OnvifFirmwareUpload(Emulator::Impl& impl, Device& device, uint64_t declaredSize);

    // Takes the next bytes, without the lock; false when the device cuts
    // the connection here (a fault), after which nothing more is taken.
    [[nodiscard]] bool Take(const char* data, size_t size);
    // True when the device would show a different per-cent than it does.
    bool Moved() const { return Percent() != m_shownPercent || m_cut; }
    // Under the lock: the device shows what has arrived (and the cut).
    void Show();
    // Under the lock, once every byte is in: the image is checked, and a
    // good one installs and reboots the device.
    OnvifAnswer Finish();

private:
    int Percent() const;

    Emulator::Impl& m_impl;
    Device& m_device;
    uint64_t m_declared = 0;
    uint64_t m_received = 0;
    // The fault's cut, as a byte count; none when no cut is set.
    uint64_t m_cutAt = UINT64_MAX;
    bool m_cut = false;
    int m_shownPercent = 0;
    std::string m_header;
};

}  // namespace lt::devsim
