#pragma once

// One firmware image arriving at an ONVIF device's upload URI (handed out
// by StartFirmwareUpgrade): its header is read, the rest only counted, so
// an image of any size costs no memory. Runs under the emulator's lock.

#include <cstdint>
#include <string>

#include "devsim/emulator.h"
#include "devsim/firmware_image.h"
#include "devsim/onvif_device_service.h"

namespace lt::devsim {

struct Device;

class OnvifFirmwareUpload {
public:
    // `declaredSize` is the request's Content-Length (0 when it has none).
    OnvifFirmwareUpload(Emulator::Impl& impl, Device& device, uint64_t declaredSize);

    // Takes the next bytes; false when the device cuts the connection here
    // (a fault), after which nothing more is taken.
    [[nodiscard]] bool Take(const char* data, size_t size);
    // The answer once every byte is in: the image is checked, and a good
    // one installs and reboots the device.
    OnvifAnswer Finish();

private:
    Emulator::Impl& m_impl;
    Device& m_device;
    uint64_t m_declared = 0;
    uint64_t m_received = 0;
    std::string m_header;
};

}  // namespace lt::devsim
