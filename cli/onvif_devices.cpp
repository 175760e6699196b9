/*
 * Gives the device commands their ONVIF side. All ONVIF devices of a run share one protocol
 * object, which holds their sessions; ProtocolOf chooses between it and the SDK's for each
 * address. The identity details and the wait for a device's return go through that same object.
 */
#include "cli/onvif_devices.h"

#include <chrono>
#include <mutex>

#include "cli/run_control.h"
#include "discovery/device_record.h"
#include "onvifdevice/return_check.h"

namespace lt::cli {

using discovery::FieldText;
using namespace std::chrono_literals;

namespace {

// How long a device may take to restart at its new address, unless --wait
// says otherwise: a camera's reboot with its network start.
constexpr int RETURN_WAIT_SECONDS = 120;

}  // namespace

onvifdevice::COnvifProtocol& OnvifDevices(const CliOptions& options) {
    // Built once, at the first call, and that call's time-outs hold for the whole process; options
    // passed later change nothing. The language makes this safe when several jobs arrive here
    // first together.
    static onvifdevice::COnvifProtocol protocol([&] {
        onvifdevice::OnvifTimings timings;
        // With --timeout 5 a connection may take 5 seconds and the whole exchange 10.
        timings.exchange.connect = std::chrono::seconds(options.timeoutSeconds);
        // A slow device takes a few seconds for its answer once connected.
        timings.exchange.total = std::chrono::seconds(options.timeoutSeconds + 5);
        return timings;
    }());
    return protocol;
}

device::CDeviceProtocol& ProtocolOf(const CliOptions& options, const DeviceAddress& address) {
    // The cast gives both branches of the conditional the same type, the common base.
    return address.onvif ? static_cast<device::CDeviceProtocol&>(OnvifDevices(options))
                         : device::DefaultProtocol();
}

void AddOnvifIdentity(onvifdevice::COnvifProtocol& protocol, device::SessionId session,
                      DeviceOutcome& outcome) {
    outcome.fields["protocol"] = "onvif";
    auto identity = protocol.Identity(session);
    if (!identity) {
        // The extras are optional: without them the report keeps "protocol" alone and the
        // outcome's success is untouched.
        return;
    }
    const onvif::DeviceInformation& told = identity.value->information;
    outcome.fields["manufacturer"] = QString::fromStdString(Printable(told.manufacturer));
    outcome.fields["model"] = QString::fromStdString(Printable(told.model));
    outcome.fields["hardwareId"] = QString::fromStdString(Printable(told.hardwareId));
    outcome.details.push_back("maker:    " + Printable(told.manufacturer) + "  model " +
                              Printable(told.model) + "  (ONVIF)");
}

bool ConfirmReturn(const CliOptions& options, const DeviceAddress& old, const NetworkParams& now,
                   const Credentials& credentials, const std::string& mac, std::string& error) {
    // A --wait of 0 counts as given and is kept; the 120 seconds apply only when the option is
    // absent.
    const int waitSeconds = options.waitSeconds.value_or(RETURN_WAIT_SECONDS);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
    onvifdevice::ReturnPlaces places{old.ip,           old.dataPort,         std::string(FieldText(now.ip)),
                                     now.httpPort,     credentials.user,     credentials.password,
                                     mac};
    RunControl& control = RunControl::Instance();
    const onvifdevice::ReturnCheck check = onvifdevice::AwaitReturn(
        OnvifDevices(options), places, deadline,
        [&control](std::chrono::steady_clock::time_point until) {
            // The predicate is never true, so this sleeps until the given time or until the run is
            // stopped. Returning false then tells AwaitReturn to give up, so an interrupt need not
            // wait for the deadline.
            std::unique_lock lock(control.Mutex());
            (void)control.WaitUntil(lock, [] { return false; }, until);
            return !control.Stopped();
        },
        std::to_string(waitSeconds) + " s");
    error = check.message;
    return check.verdict == onvifdevice::ReturnVerdict::AtNewAddress;
}

}  // namespace lt::cli
