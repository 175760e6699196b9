#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <QDateTime>
#include <QString>

#include "discovery/protocol_kind.h"

namespace lt::site {

// One device of the working list as a site keeps it. The password is not
// here: it lives in the secret store (PasswordStore).
struct SiteDevice {
    uint32_t devType = 0;
    std::string ip;
    uint32_t dataPort = 0;
    uint16_t httpPort = 0;
    std::string mac;
    std::string version;
    std::string userName;
    bool ticked = false;
    lt::discovery::ProtocolKind protocol = lt::discovery::ProtocolKind::Native;

    bool operator==(const SiteDevice&) const = default;
};

// One action that changed a device.
struct LogEntry {
    QDateTime time;  // UTC
    QString action;
    QString device;  // the device's address
    QString detail;
    // The protocol the device was reached by.
    lt::discovery::ProtocolKind protocol = lt::discovery::ProtocolKind::Native;

    bool operator==(const LogEntry&) const = default;
};

// The working list of one place where the user works, with what was done
// there.
struct Site {
    // Names the site in the secret store; a site saved as another file gets
    // a new one.
    QString id;
    QString firmwarePath;
    std::vector<SiteDevice> devices;
    std::vector<LogEntry> log;
};

// A new, empty site with an id of its own.
Site NewSite();

}  // namespace lt::site
