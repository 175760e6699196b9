// set-time and set-password: the settings that only some protocols offer
// (device/device_settings.h), each checked on the device before it counts.
// A device whose protocol has no such operation is unsupported, and only it
// fails.
#include <openssl/crypto.h>

#include <QEventLoop>
#include <QJsonObject>
#include <QTimer>
#include <cstdio>

#include "cli/commands.h"
#include "cli/onvif_devices.h"
#include "cli/report.h"
#include "cli/run_control.h"
#include "device/device_settings.h"
#include "site/password_store.h"

namespace lt::cli {

namespace {

// A secret store that takes longer than this for its writes is told so.
constexpr auto STORE_WRITE_LIMIT = std::chrono::seconds(30);

double Seconds(std::chrono::milliseconds offset) {
    return static_cast<double>(offset.count()) / 1000.0;
}

// The plus flag prints the sign in both directions: 45000 ms gives "+45.0 s" and -420000 ms gives
// "-420.0 s".
std::string SecondsText(std::chrono::milliseconds offset) {
    char text[32];
    std::snprintf(text, sizeof text, "%+.1f s", Seconds(offset));
    return text;
}

// Sets the clock over the session that `device` holds and reports the offsets SetClock returns
// from before and after the change. On failure only the error is written, so the report carries no
// offsets.
void SetTime(const CliOptions& options, device::CDeviceSettings& settings, CUpgradeDevice& device,
             DeviceOutcome& outcome) {
    // Without --ntp the server is passed as an empty text, and the ntpServer field is left out
    // below.
    auto change = settings.SetClock(device.LoginHandle(), options.ntpServer.value_or(""));
    if (!change) {
        outcome.error = "the clock was not set: " + change.reason;
        return;
    }
    outcome.ok = true;
    outcome.fields["offsetBefore"] = Seconds(change.value->before);
    outcome.fields["offsetAfter"] = Seconds(change.value->after);
    if (options.ntpServer) {
        outcome.fields["ntpServer"] = QString::fromStdString(*options.ntpServer);
    }
    outcome.summary = "clock set; it was " + SecondsText(change.value->before) + " off, now " +
                      SecondsText(change.value->after);
}

// Changes the password over the open session, then ends that session whatever the result was. The
// order matters: ChangePassword still needs the login handle that TakeLoginHandle hands over to
// Logout.
void SetPassword(device::CDeviceSettings& settings, CUpgradeDevice& device,
                 const std::string& newPassword, DeviceOutcome& outcome) {
    const device::Status changed = settings.ChangePassword(device.LoginHandle(), newPassword.c_str());
    // The session was the old password's; the device's logout sends nothing.
    (void)device.Protocol().Logout(device.TakeLoginHandle());
    if (!changed) {
        outcome.error = "the password was not changed: " + changed.reason;
        return;
    }
    outcome.ok = true;
    outcome.summary = "password changed; a login with the new one works";
}

// The new password of the devices that took it, in the site's secret
// store; the others keep theirs. False when the store did not take them.
bool StoreNewPasswords(const QString& siteId, const std::vector<std::string>& ips,
                       const std::string& newPassword) {
    site::PasswordStore store;
    bool unavailable = false;
    // The handler sets a local flag, which is read only after WaitForWrites below, once the writes
    // have had their time to fail.
    store.SetUnavailableHandler([&](const QString&) { unavailable = true; });
    QString password = QString::fromStdString(newPassword);
    for (const std::string& ip : ips) {
        store.Store(siteId, QString::fromStdString(ip), password);
    }
    // QString copies on write, so blanking this one leaves a copy held for a pending write as it
    // was.
    password.fill(QChar(' '));
    const bool written = store.WaitForWrites(STORE_WRITE_LIMIT);
    // Each of the three is enough to fail the whole batch: writes not done within the limit, a
    // store reported unavailable, or one that keeps passwords for the session only.
    return written && !unavailable && !store.SessionOnly();
}

}  // namespace

// Runs one job per device, each ending in its own outcome, and reports them all together. For
// set-password on a site, the passwords that changed are stored after the jobs and before the
// report, so that the report can tell when storing failed.
int RunSettingsCommand(const CliOptions& options, const RunDevices& run,
                       const std::string& newPassword) {
    // Any command other than set-time is handled as set-password here, so a further settings
    // command needs its own branch.
    const bool clock = options.command == "set-time";
    std::vector<DeviceOutcome> outcomes(run.devices.size());
    for (size_t i = 0; i < outcomes.size(); ++i) {
        outcomes[i].address = run.devices[i].text;
        // Every outcome starts as interrupted and its job clears that on starting. A device whose
        // job never ran because the run was stopped therefore reports it without further work.
        outcomes[i].error = "interrupted";
    }
    bool interrupted = RunJobs(outcomes.size(), options.jobs, [&](size_t i) {
        // A job writes to the outcome at its own index and to no other; the vector has its full
        // size before the jobs start and must not grow while they run.
        DeviceOutcome& outcome = outcomes[i];
        const DeviceAddress& address = run.devices[i];
        outcome.error.clear();
        device::CDeviceProtocol& protocol = ProtocolOf(options, address);
        device::CDeviceSettings* settings = device::SettingsOf(protocol);
        outcome.fields["protocol"] = address.onvif ? "onvif" : "native";
        // Checked before the login, so an unsupported device is not logged in to at all.
        if (settings == nullptr) {
            outcome.fields["unsupported"] = true;
            outcome.error = clock ? "unsupported: the device's protocol has no clock operation"
                                  : "unsupported: the device's protocol has no password operation";
            return;
        }
        std::unique_ptr<CUpgradeDevice> device =
            LogIn(protocol, address, run.credentials[i], outcome.error);
        if (!device) {
            return;
        }
        // Drops whatever text the login attempt left in the error, so that a success is not
        // reported with one.
        outcome.error.clear();
        if (clock) {
            SetTime(options, *settings, *device, outcome);
        } else {
            SetPassword(*settings, *device, newPassword, outcome);
        }
    });
    // siteId is empty for devices named without a site, and then there is no store entry to bring
    // up to date.
    if (!clock && !run.siteId.isEmpty()) {
        std::vector<std::string> changed;
        for (size_t i = 0; i < outcomes.size(); ++i) {
            if (outcomes[i].ok) {
                changed.push_back(run.devices[i].ip);
            }
        }
        if (!changed.empty() && !StoreNewPasswords(run.siteId, changed, newPassword)) {
            PrintError("the secret store did not take the new passwords; the devices that "
                       "changed need the new one from now on");
            // The device did change, so `ok` stays true and only the field tells of the store. The
            // store answers for the batch as a whole: if two of three devices changed, both get
            // stored = false and the third gets no such field.
            for (size_t i = 0; i < outcomes.size(); ++i) {
                if (outcomes[i].ok) {
                    outcomes[i].fields["stored"] = false;
                }
            }
        }
    }
    return ReportOutcomes(options, outcomes, interrupted);
}

}  // namespace lt::cli
