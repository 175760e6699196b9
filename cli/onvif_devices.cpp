#include "cli/onvif_devices.h"

#include <chrono>
#include <mutex>

#include "cli/run_control.h"
#include "discovery/device_record.h"

namespace lt::cli {

using discovery::FieldText;
using namespace std::chrono_literals;

namespace {

// How long a device may take to restart at its new address, unless --wait
// says otherwise: a camera's reboot with its network start.
constexpr int RETURN_WAIT_SECONDS = 120;
constexpr auto RETRY_PAUSE = 500ms;

enum class Answer { Same, Other, None };

// A login at `ip`:`port`, logged out again at once: is it the device?
Answer Probe(onvifdevice::COnvifProtocol& protocol, const std::string& ip, uint16_t port,
             const Credentials& credentials, const std::string& mac) {
    auto session = protocol.Login(
        {ip.c_str(), port, credentials.user.c_str(), credentials.password.c_str()});
    if (!session) {
        return Answer::None;
    }
    const std::string seen(FieldText(session.value->details.mac));
    (void)protocol.Logout(session.value->id);
    return mac.empty() || MacKey(seen) == MacKey(mac) ? Answer::Same : Answer::Other;
}

}  // namespace

onvifdevice::COnvifProtocol& OnvifDevices(const CliOptions& options) {
    static onvifdevice::COnvifProtocol protocol([&] {
        onvifdevice::OnvifTimings timings;
        timings.exchange.connect = std::chrono::seconds(options.timeoutSeconds);
        // A slow device takes a few seconds for its answer once connected.
        timings.exchange.total = std::chrono::seconds(options.timeoutSeconds + 5);
        return timings;
    }());
    return protocol;
}

device::CDeviceProtocol& ProtocolOf(const CliOptions& options, const DeviceAddress& address) {
    return address.onvif ? static_cast<device::CDeviceProtocol&>(OnvifDevices(options))
                         : device::DefaultProtocol();
}

void AddOnvifIdentity(onvifdevice::COnvifProtocol& protocol, device::SessionId session,
                      DeviceOutcome& outcome) {
    outcome.fields["protocol"] = "onvif";
    auto identity = protocol.Identity(session);
    if (!identity) {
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
    onvifdevice::COnvifProtocol& protocol = OnvifDevices(options);
    const std::string newIp(FieldText(now.ip));
    const bool moved = newIp != old.ip || now.httpPort != old.dataPort;
    const int waitSeconds = options.waitSeconds.value_or(RETURN_WAIT_SECONDS);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
    // An answer at the old address counts as a return there only once the
    // device was away: before its restart it still answers there.
    bool oldWentAway = false;
    RunControl& control = RunControl::Instance();
    while (!control.Stopped()) {
        const Answer atNew = Probe(protocol, newIp, now.httpPort, credentials, mac);
        if (atNew == Answer::Same) {
            return true;
        }
        if (atNew == Answer::Other) {
            error = "another device answers at " + newIp + "; the change is not confirmed";
            return false;
        }
        if (moved) {
            const Answer atOld = Probe(protocol, old.ip, old.dataPort, credentials, mac);
            if (atOld == Answer::None) {
                oldWentAway = true;
            } else if (atOld == Answer::Same && oldWentAway) {
                error = "the device came back at its old address " + old.ip +
                        ": it refused the change";
                return false;
            }
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            break;
        }
        std::unique_lock lock(control.Mutex());
        (void)control.WaitUntil(
            lock, [] { return false; },
            std::min(deadline, std::chrono::steady_clock::now() + RETRY_PAUSE));
    }
    if (control.Stopped()) {
        error = "interrupted";
        return false;
    }
    error = "the device did not answer at its new address " + newIp + " within " +
            std::to_string(waitSeconds) + " s";
    return false;
}

}  // namespace lt::cli
