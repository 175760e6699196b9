#pragma once

// What the device commands do beyond the common path for ONVIF devices:
// their protocol with the run's time-out, the details only they tell, and
// the check that a device came back at its new address.

#include <string>

#include "cli/device_login.h"
#include "cli/options.h"
#include "cli/report.h"
#include "device/network_params.h"
#include "onvifdevice/onvif_protocol.h"

namespace lt::cli {

// The protocol of the run's ONVIF devices, made at the first call with the
// run's --timeout for each exchange.
onvifdevice::COnvifProtocol& OnvifDevices(const CliOptions& options);

// The protocol of a named device: the run's ONVIF one, or the device SDK's.
device::CDeviceProtocol& ProtocolOf(const CliOptions& options, const DeviceAddress& address);

// Manufacturer, model and hardware id of a logged-in ONVIF device.
void AddOnvifIdentity(onvifdevice::COnvifProtocol& protocol, device::SessionId session,
                      DeviceOutcome& outcome);

// After a written change: waits up to --wait seconds until the device (the
// same MAC) answers a login at its new address and HTTP port. False with
// `error` when it comes back at its old address instead (the change was
// refused), when another device answers there, or when the time passes.
[[nodiscard]] bool ConfirmReturn(const CliOptions& options, const DeviceAddress& old,
                                 const NetworkParams& now, const Credentials& credentials,
                                 const std::string& mac, std::string& error);

}  // namespace lt::cli
