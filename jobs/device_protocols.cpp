/*
 * Turns a protocol kind into its protocol object and a device back into its kind. KindOf compares
 * with the native object alone, so a device made with a test's replacement still counts as ONVIF.
 */
#include "jobs/device_protocols.h"

#include <atomic>

#include "device/upgrade_device.h"
#include "onvifdevice/onvif_protocol.h"

using lt::discovery::ProtocolKind;

namespace {

using lt::device::CDeviceProtocol;

std::atomic<CDeviceProtocol*> g_onvifForTests{nullptr};

}  // namespace

CDeviceProtocol& ProtocolFor(ProtocolKind kind) {
    if (kind == ProtocolKind::Native) {
        return lt::device::DefaultProtocol();
    }
    // Loaded once, so the null check and the use see the same pointer.
    CDeviceProtocol* forTests = g_onvifForTests.load();
    return forTests != nullptr ? *forTests : lt::onvifdevice::OnvifProtocol();
}

ProtocolKind KindOf(const CUpgradeDevice& device) {
    return &device.Protocol() == &lt::device::DefaultProtocol() ? ProtocolKind::Native
                                                                : ProtocolKind::Onvif;
}

void SetOnvifProtocolForTests(CDeviceProtocol* protocol) {
    g_onvifForTests.store(protocol);
}
