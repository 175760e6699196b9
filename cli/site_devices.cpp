/*
 * Settles which devices a run works on, and the protocol, port and login of each, from the command
 * line alone or together with a site file. SiteDevices first chooses the devices, then checks the
 * options against them, then fills in ports, and asks the secret store last, so a run that is
 * refused never waits for the store. Devices, chosen site entries and credentials are matched by
 * index throughout. A refusal comes back as a RunDevices with an error and no devices.
 */
#include "cli/site_devices.h"

#include <QEventLoop>
#include <QHash>
#include <QTimer>

#include "cli/credentials.h"
#include "cli/report.h"
#include "site/password_store.h"
#include "site/site_file.h"

namespace lt::cli {

namespace {

// A secret store that does not answer within this is taken as none.
constexpr int STORE_LIMIT_MS = 30000;

// Builds a fresh RunDevices, so devices a caller had already gathered are dropped and cannot be
// worked on by mistake.
RunDevices Refused(std::string error, bool usage) {
    RunDevices run;
    run.error = std::move(error);
    run.usage = usage;
    return run;
}

// The stored passwords of `ips`; empty for a device the store has none for.
QHash<QString, QString> StoredPasswords(const QString& siteId, const std::vector<QString>& ips) {
    // Makes an asynchronous fetch look synchronous by running a local event loop until the answer
    // or the time limit. It blocks the caller, but events of this thread are still handled
    // meanwhile.
    site::PasswordStore store;
    bool unavailable = false;
    store.SetUnavailableHandler([&](const QString&) { unavailable = true; });
    QHash<QString, QString> passwords;
    bool answered = false;
    QEventLoop loop;
    store.FetchAll(siteId, ips, [&](const QHash<QString, QString>& fetched) {
        passwords = fetched;
        answered = true;
        loop.quit();
    });
    // The callback may already have run inside FetchAll. Its quit() then came before exec() and
    // had no effect, so entering the loop would wait out the full limit for nothing.
    if (!answered) {
        // With the loop as its context the timer cannot fire into a loop that is gone. When it
        // ends the wait, `answered` is still false and the warning below follows.
        QTimer::singleShot(STORE_LIMIT_MS, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // Only a warning: the run goes on, and devices missing from the returned passwords get the
    // fallback in SiteDevices.
    if (unavailable || !answered) {
        PrintError("the secret store cannot be read; devices without a stored password log in "
                   "with the one of --password-stdin or " +
                   std::string(PASSWORD_VARIABLE));
    }
    return passwords;
}

// Why the run's options do not fit the site's devices of another protocol
// than they were written for; empty when they fit.
std::string Refusal(const CliOptions& options, const std::vector<const site::SiteDevice*>& chosen) {
    bool onvif = false;
    for (const site::SiteDevice* device : chosen) {
        onvif = onvif || device->protocol == discovery::ProtocolKind::Onvif;
    }
    // With --protocol native the ONVIF devices have already been left out of `chosen`, so `onvif`
    // is false and the upgrade passes. Without --protocol, a single ONVIF device in the site is
    // enough to refuse it.
    if (options.command == "upgrade" && onvif && !options.Onvif()) {
        // One file is for devices of one protocol, and its checks differ.
        return "the site's devices include ONVIF ones: an upgrade names its devices' protocol; "
               "give --protocol onvif (with --model) or --protocol native";
    }
    if (onvif && options.change.dataPort) {
        return "an ONVIF device has no data port; --http-port is its port";
    }
    return {};
}

}  // namespace

RunDevices NamedDevices(const CliOptions& options, const std::string& password) {
    RunDevices run;
    run.devices = options.devices;
    for (DeviceAddress& device : run.devices) {
        device.onvif = options.Onvif();
        if (device.onvif && !device.portGiven) {
            device.dataPort = ONVIF_HTTP_PORT;
        }
    }
    // One login for all, repeated so that credentials[i] exists for each devices[i].
    run.credentials.assign(run.devices.size(), Credentials{options.user, password});
    return run;
}

RunDevices SiteDevices(const CliOptions& options, const site::SiteLoad& load,
                       const std::string& fallback) {
    if (load.problem != site::SiteProblem::None) {
        return Refused(load.message.toStdString(), false);
    }
    // A message without a problem means the file was read in part, so it does not stop the run.
    if (!load.message.isEmpty()) {
        // The devices that could be read are worked on; the others are named.
        PrintLine(stderr, "warning: " + load.message.toStdString());
    }
    // Each device is reached by the protocol the site saved for it. A
    // --protocol given as well picks the site's devices of that protocol,
    // and a named device of the other one is refused.
    const auto saved = [](const site::SiteDevice& device) {
        return device.protocol == discovery::ProtocolKind::Onvif;
    };
    // Points into load.site.devices, which must stay alive and unchanged until this function
    // returns.
    std::vector<const site::SiteDevice*> chosen;
    RunDevices run;
    if (options.devices.empty()) {
        for (const site::SiteDevice& device : load.site.devices) {
            if (options.protocolGiven && saved(device) != options.Onvif()) {
                continue;
            }
            chosen.push_back(&device);
            DeviceAddress address;
            address.ip = device.ip;
            address.text = device.ip;
            // Added in step with `chosen`. No port is set here; the loop further down takes it
            // from the site's entry.
            run.devices.push_back(address);
        }
        // Refuses only when the filter emptied a site that has devices. A site without any devices
        // passes and gives a run with an empty list.
        if (chosen.empty() && options.protocolGiven && !load.site.devices.empty()) {
            return Refused(std::string("the site ") + options.site + " has no " +
                               (options.Onvif() ? "ONVIF" : "native") + " device",
                           true);
        }
    } else {
        for (const DeviceAddress& named : options.devices) {
            const site::SiteDevice* found = nullptr;
            for (const site::SiteDevice& device : load.site.devices) {
                // Matched by IP alone, so a device named as IP:PORT is found even when the site
                // saved another port for it.
                if (device.ip == named.ip) {
                    found = &device;
                    break;
                }
            }
            if (found == nullptr) {
                return Refused(named.text + " is no device of the site " + options.site, true);
            }
            if (options.protocolGiven && saved(*found) != options.Onvif()) {
                return Refused(named.text + " is " + (saved(*found) ? "an ONVIF" : "a native") +
                                   " device in the site " + options.site +
                                   ", not one of --protocol " +
                                   (options.Onvif() ? "onvif" : "native"),
                               true);
            }
            chosen.push_back(found);
            run.devices.push_back(named);
        }
    }
    if (std::string refused = Refusal(options, chosen); !refused.empty()) {
        return Refused(std::move(refused), true);
    }
    std::vector<QString> ips;
    for (size_t i = 0; i < chosen.size(); ++i) {
        const site::SiteDevice& device = *chosen[i];
        // The saved protocol decides, whatever the command line's address held; where --protocol
        // was given, the choice above has already made the two agree.
        run.devices[i].onvif = saved(device);
        if (run.devices[i].onvif) {
            // An ONVIF device is reached at its HTTP port.
            if (!run.devices[i].portGiven) {
                run.devices[i].dataPort = device.httpPort != 0 ? device.httpPort : ONVIF_HTTP_PORT;
            }
        } else if (!run.devices[i].portGiven) {
            // Checked before the cast to 16 bits, which would otherwise turn 70000 into 4464 and
            // reach a wrong port. A bad value is the file's fault, hence no usage error.
            if (device.dataPort == 0 || device.dataPort > 65535) {
                return Refused(device.ip + ": the site's data port " +
                                   std::to_string(device.dataPort) + " is no port",
                               false);
            }
            run.devices[i].dataPort = static_cast<uint16_t>(device.dataPort);
        }
        ips.push_back(QString::fromStdString(device.ip));
    }
    run.siteId = load.site.id;
    // Asked once for all devices rather than per device, so the time limit applies to the run
    // once.
    const QHash<QString, QString> stored = StoredPasswords(load.site.id, ips);
    for (size_t i = 0; i < chosen.size(); ++i) {
        const std::string& siteUser = chosen[i]->userName;
        // value() gives an empty string for an address the store has nothing for, so a missing
        // password and an empty one both lead to the fallback.
        const QString password = stored.value(ips[i]);
        run.credentials.push_back(Credentials{siteUser.empty() ? options.user : siteUser,
                                              password.isEmpty() ? fallback
                                                                 : password.toStdString()});
    }
    return run;
}

}  // namespace lt::cli
