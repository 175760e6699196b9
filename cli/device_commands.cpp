// The commands that work on each named device through its login: info,
// restore, restart and set-network.
#include <QJsonObject>
#include <cstdio>

#include "cli/commands.h"
#include "cli/onvif_devices.h"
#include "cli/report.h"
#include "cli/run_control.h"
#include "config/maintenance.h"
#include "config/network_exchange.h"
#include "discovery/device_kind.h"

namespace lt::cli {

using discovery::FieldText;
using discovery::SetFieldText;
using discovery::IsRecorderKind;
using discovery::KindPlace;

namespace {

// Takes only a real char array, since N is deduced from its bound; a plain char pointer does not
// compile here. What a device tells of itself goes through Printable before it reaches a line or
// the JSON document.
template <size_t N>
std::string Field(const char (&field)[N]) {
    return Printable(FieldText(field));
}

QString Json(const std::string& text) {
    return QString::fromStdString(text);
}

// Puts the same values into both forms of the report: the "network" object for --json and two text
// lines for people. Info hands in what the device told, SetNetwork what it has just written.
void AddNetwork(DeviceOutcome& outcome, const NetworkParams& params) {
    QJsonObject network;
    network["ip"] = Json(Field(params.ip));
    network["mask"] = Json(Field(params.subMask));
    network["gateway"] = Json(Field(params.gateway));
    network["dns"] = Json(Field(params.dnsServer));
    network["dataPort"] = params.dataPort;
    network["httpPort"] = params.httpPort;
    outcome.fields["network"] = network;
    char line[160];
    std::snprintf(line, sizeof line, "network:  ip %s  mask %s  gateway %s  dns %s", params.ip,
                  params.subMask, params.gateway, params.dnsServer);
    // The four texts went into the line as the device gave them, so the finished line passes
    // through Printable as a whole. The JSON values above had it one by one, through Field.
    outcome.details.push_back(Printable(line));
    std::snprintf(line, sizeof line, "ports:    data %u  http %u", params.dataPort,
                  params.httpPort);
    // This line holds nothing but fixed words and numbers, so it needs no Printable.
    outcome.details.push_back(line);
}

// Reports from the details the connection already holds and makes one further read, for the
// network values. The outcome is marked ok before that read, so a device that will not tell them
// still counts as a success.
void Info(CUpgradeDevice& device, DeviceOutcome& outcome) {
    const _net_sdk_deviceinfo info = device.DeviceInfo();
    // One device type gets two names: the InfoDialog wording starts the summary for people, while
    // the List wording further down is the "kind" of the JSON document.
    const char* kind = DeviceKindName(info.deviceType, KindPlace::InfoDialog);
    outcome.ok = true;
    outcome.summary = std::string(kind) + " " + Field(info.deviceName);
    outcome.fields["kind"] = DeviceKindName(info.deviceType, KindPlace::List);
    // A QJsonValue takes int, qint64 or double; the cast picks the one that holds a full 32-bit
    // value without turning it negative.
    outcome.fields["devType"] = static_cast<qint64>(info.deviceType);
    outcome.fields["name"] = Json(Field(info.deviceName));
    outcome.fields["serialNumber"] = Json(Field(info.serialNumber));
    outcome.fields["firmwareVersion"] = Json(Field(info.firmwareVersion));
    outcome.fields["hardwareVersion"] = Json(Field(info.hardwareVersion));
    outcome.fields["mac"] = Json(Field(info.mac));
    outcome.fields["videoInputs"] = info.videoInputs;
    outcome.fields["audioInputs"] = info.audioInputs;
    outcome.fields["alarmInputs"] = info.alarmInputs;
    outcome.fields["alarmOutputs"] = info.alarmOutputs;
    outcome.fields["disks"] = info.diskCount;
    outcome.details.push_back("serial:   " + Field(info.serialNumber));
    outcome.details.push_back("firmware: " + Field(info.firmwareVersion) +
                              "  hardware: " + Field(info.hardwareVersion));
    outcome.details.push_back("mac:      " + Field(info.mac));
    char line[160];
    std::snprintf(line, sizeof line,
                  "inputs:   video %u  audio %u  alarm %u  alarm outputs %u  disks %u",
                  info.videoInputs, info.audioInputs, info.alarmInputs, info.alarmOutputs,
                  info.diskCount);
    outcome.details.push_back(line);
    // A null result means the values could not be read. It costs one line of the report and the
    // "network" object, not the outcome.
    if (const NetworkParams* params = ReadNetworkParams(&device)) {
        AddNetwork(outcome, *params);
    } else {
        outcome.details.push_back("network:  not readable from this device");
    }
}

// The gate before a restore or restart: a camera or a recorder passes, and for another type the
// error names its number and no command goes out. RunMaintenance must ask here before it calls the
// command.
bool KnownKind(CUpgradeDevice& device, DeviceOutcome& outcome) {
    uint32_t kind = device.RecordCopy().devType;
    if (kind == DEV_TYPE_IPC || IsRecorderKind(kind)) {
        return true;
    }
    outcome.error = "the device is of an unknown kind (" + std::to_string(kind) +
                    "); nothing was sent";
    return false;
}

// The command succeeded only when the device confirmed it.
void RunMaintenance(lt::device::Status (*command)(CUpgradeDevice*), CUpgradeDevice& device,
                    const char* done, const char* what, DeviceOutcome& outcome) {
    if (!KnownKind(device, outcome)) {
        return;
    }
    // The command is RestoreFactoryDefaults or RestartDevice; both take the connection and return
    // a Status, so one body serves both.
    const lt::device::Status result = command(&device);
    outcome.ok = result.ok;
    if (result.ok) {
        outcome.summary = done;
    } else {
        // The prefix says which operation it was: a refused restart reads "restart failed: " and
        // then the reason from the Status.
        outcome.error = std::string(what) + " failed: " + result.reason;
    }
}

// The --yes that a restore needs is asked for by the command line check, before a login is made;
// nothing asks again here.
void Restore(CUpgradeDevice& device, DeviceOutcome& outcome) {
    RunMaintenance(&RestoreFactoryDefaults, device,
                   "factory settings restored; the device restarts", "factory restore", outcome);
}

void Restart(CUpgradeDevice& device, DeviceOutcome& outcome) {
    RunMaintenance(&RestartDevice, device, "restarting", "restart", outcome);
}

// Reads the device's values, changes the ones named on the command line and writes the whole set
// back. A native device is done with the write, while an ONVIF device must also be found again at
// its new address.
void SetNetwork(const CliOptions& options, const DeviceAddress& address,
                const Credentials& credentials, CUpgradeDevice& device, DeviceOutcome& outcome) {
    const NetworkChange& change = options.change;
    const NetworkParams* current = ReadNetworkParams(&device);
    // Without the current values, the options not given would have nothing to stand on, so the
    // change ends before a write.
    if (current == nullptr) {
        outcome.error = "its network values could not be read; nothing was written";
        return;
    }
    // The edits go into a copy, so what ReadNetworkParams points to stays as it was read.
    NetworkParams params = *current;
    // Each option that was not given leaves its value as read. With --http-port 8080 alone,
    // httpPort becomes 8080 and the other five values go back unchanged.
    if (change.ip) SetFieldText(params.ip, *change.ip);
    if (change.mask) SetFieldText(params.subMask, *change.mask);
    if (change.gateway) SetFieldText(params.gateway, *change.gateway);
    if (change.dns) SetFieldText(params.dnsServer, *change.dns);
    if (change.dataPort) params.dataPort = *change.dataPort;
    if (change.httpPort) params.httpPort = *change.httpPort;
    // Taken while the login still stands; ConfirmReturn later uses it to tell this device from
    // another one that answers at the new address.
    const std::string mac(FieldText(device.DeviceInfo().mac));
    if (!WriteNetworkParams(&device, params)) {
        outcome.error = "the new network values could not be written";
        return;
    }
    // Added before the return is confirmed, so the report shows the values that were sent even
    // when the device is not found again.
    AddNetwork(outcome, params);
    if (address.onvif) {
        // Found again where it was sent, as the commissioning confirms its
        // devices; a device back at its old address refused the change.
        // The session ended with the restart; an ONVIF logout is the
        // protocol's own bookkeeping and sends nothing.
        (void)device.Protocol().Logout(device.TakeLoginHandle());
        if (!ConfirmReturn(options, address, params, credentials, mac, outcome.error)) {
            return;
        }
        outcome.ok = true;
        outcome.summary = "network values written; the device answers at its new address";
        return;
    }
    // For a native device the accepted write is the success; its restart is not waited for.
    outcome.ok = true;
    outcome.summary = "network values written; the device restarts";
}

}  // namespace

// Runs one command over all named devices, each as a job with its own login. The credentials stand
// at the same index as their device, and so does the outcome.
int RunDeviceCommand(const CliOptions& options, const RunDevices& run) {
    std::vector<DeviceOutcome> outcomes(run.devices.size());
    for (size_t i = 0; i < outcomes.size(); ++i) {
        outcomes[i].address = run.devices[i].text;
        // Set beforehand, so a device whose job never started, because the run was stopped, is
        // reported as interrupted and not with an empty error.
        outcomes[i].error = "interrupted";
    }
    // Jobs may run side by side. Each one writes its own element only, and the vector has its full
    // size before the first starts, so the references stay valid without a lock.
    bool interrupted = RunJobs(outcomes.size(), options.jobs, [&](size_t i) {
        DeviceOutcome& outcome = outcomes[i];
        const DeviceAddress& address = run.devices[i];
        device::CDeviceProtocol& protocol = ProtocolOf(options, address);
        std::unique_ptr<CUpgradeDevice> device =
            LogIn(protocol, address, run.credentials[i], outcome.error);
        if (!device) {
            return;
        }
        // The login went through, so the "interrupted" from above must go, or it would stay beside
        // a successful outcome.
        outcome.error.clear();
        if (options.command == "info") {
            Info(*device, outcome);
            if (address.onvif) {
                AddOnvifIdentity(OnvifDevices(options), device->LoginHandle(), outcome);
            }
        } else if (options.command == "restore") {
            Restore(*device, outcome);
        } else if (options.command == "restart") {
            Restart(*device, outcome);
        } else {
            // Whatever is not one of the three names above is handled as set-network; a new
            // command needs its own branch before this one.
            SetNetwork(options, address, run.credentials[i], *device, outcome);
        }
    });
    return ReportOutcomes(options, outcomes, interrupted);
}

}  // namespace lt::cli
