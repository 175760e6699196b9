/*
 * Follows one firmware image from its first byte to the reboot it causes. Take counts bytes and
 * gathers the header without touching the device, Show copies the progress to the device, and
 * Finish compares the total with the header and starts the reboot.
 */
#include "devsim/onvif_firmware_upload.h"

#include <algorithm>

#include "devsim/device.h"
#include "devsim/emulator_impl.h"

namespace lt::devsim {

OnvifFirmwareUpload::OnvifFirmwareUpload(Emulator::Impl& impl, Device& device, uint64_t declaredSize)
    : m_impl(impl), m_device(device), m_declared(declaredSize) {
    const int cut = m_device.config.faults.onvifCutUploadAtPercent;
    // The cut needs a declared size to take its share of; without one, or with a value outside 0
    // to 99, m_cutAt keeps its maximum.
    if (m_declared > 0 && cut >= 0 && cut < 100) {
        // Rounded up: 50 percent of 1001 bytes cuts at byte 501.
        m_cutAt = (m_declared * static_cast<uint64_t>(cut) + 99) / 100;
    }
    m_device.upgradeRunning = true;
    m_device.upgradePercent = 0;
    m_impl.Log(m_device, "ONVIF firmware upload " + std::to_string(declaredSize) + " bytes");
}

int OnvifFirmwareUpload::Percent() const {
    return m_declared == 0 ? 0 : static_cast<int>(std::min<uint64_t>(100, m_received * 100 / m_declared));
}

bool OnvifFirmwareUpload::Take(const char* data, size_t size) {
    // A cut falls at its byte, wherever the chunks of the transfer end.
    if (m_received + size >= m_cutAt) {
        // With the cut at 501 and 400 bytes in, a chunk of 200 is trimmed to 101. The inner
        // minimum keeps the subtraction from wrapping below zero.
        size = static_cast<size_t>(m_cutAt - std::min(m_cutAt, m_received));
        m_cut = true;
    }
    // The header may be spread over several chunks, so it is filled up piece by piece.
    if (m_header.size() < FIRMWARE_HEADER_SIZE) {
        m_header.append(data, std::min(size, FIRMWARE_HEADER_SIZE - m_header.size()));
    }
    m_received += size;
    return !m_cut;
}

void OnvifFirmwareUpload::Show() {
    m_shownPercent = Percent();
    if (m_declared > 0) {
        m_device.upgradePercent = m_shownPercent;
    }
    // Clearing upgradeRunning makes a repeated Show log the cut only once.
    if (m_cut && m_device.upgradeRunning) {
        m_device.upgradeRunning = false;
        m_impl.Log(m_device, "ONVIF firmware upload cut at " +
                                 std::to_string(m_device.upgradePercent) + "%");
    }
    m_impl.Changed();
}

OnvifAnswer OnvifFirmwareUpload::Finish() {
    Show();
    m_device.upgradeRunning = false;
    std::optional<FirmwareHeader> header = ParseFirmwareHeader(
        reinterpret_cast<const uint8_t*>(m_header.data()), m_header.size());
    // The length must match exactly, so both a short image and one with extra bytes are refused.
    if (!header || m_received != FIRMWARE_HEADER_SIZE + header->payloadSize) {
        m_device.upgradePercent = -1;
        m_impl.Log(m_device, "ONVIF firmware refused: not an image");
        return {415, ""};
    }
    m_device.upgradePercent = 100;
    const Faults& faults = m_device.config.faults;
    // Either way the device reboots; with this fault pendingVersion is not set.
    if (faults.onvifRefuseImage) {
        m_impl.Log(m_device, "ONVIF firmware " + header->version + " taken, not installed");
    } else {
        m_device.onvif.pendingVersion = header->version;
        m_impl.Log(m_device, "ONVIF firmware " + header->version + " installing");
    }
    // The install runs, then the reboot; a device that never returns stays
    // down.
    m_impl.Reboot(m_device, std::max<uint32_t>(m_device.config.installMs, 200),
                  faults.neverReturnAfterUpgrade);
    return {200, ""};
}

}  // namespace lt::devsim
