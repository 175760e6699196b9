#pragma once

#include <QString>

#include <string>
#include <vector>

#include "cli/device_login.h"
#include "cli/options.h"
#include "site/site_file.h"

namespace lt::cli {

// The devices of a run and the login of each, in the same order.
struct RunDevices {
    std::vector<DeviceAddress> devices;
    std::vector<Credentials> credentials;
    // The site's name in the secret store, with --site.
    QString siteId;
    // Set when the run cannot start; `usage` when the command line is at
    // fault rather than the file.
    std::string error;
    bool usage = false;
};

// The port of an ONVIF device service named without one.
inline constexpr uint16_t ONVIF_HTTP_PORT = 80;

// Without --site: the named devices, each with --user and `password`; with
// --protocol onvif, ONVIF devices.
RunDevices NamedDevices(const CliOptions& options, const std::string& password);

// With --site: the named devices, or every device of the site when none is
// named, each reached by the protocol the site saved for it, with the
// site's data ports (an ONVIF device's HTTP port; an address written as
// IP:PORT keeps its port) and login names (--user where the site has none).
// A --protocol given too picks the site's devices of that protocol and
// refuses a named one of the other; an upgrade of a site with ONVIF devices
// needs it. Each password comes from the secret store, or is `fallback`
// when the store has none or cannot be read. `load` is the site file as
// read (site::LoadSiteFile); a refused one is the run's error. Needs a
// QCoreApplication.
RunDevices SiteDevices(const CliOptions& options, const site::SiteLoad& load,
                       const std::string& fallback);

}  // namespace lt::cli
