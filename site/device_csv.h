#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "discovery/device_record.h"
#include "discovery/search_row.h"
#include "site/site_model.h"

namespace lt::site {

// The search list as a CSV file: its columns as shown, then the data port
// and the protocol the device is reached by ("native" or "onvif").
QByteArray SearchListCsv(const std::vector<lt::discovery::SearchRow>& results);

// One row of the device list with the texts it shows now.
struct DeviceListRow {
    SiteDevice device;
    QString status;
    QString progress;
};
// The device list as a CSV file: its columns as shown, then data port, HTTP
// port, user name and protocol, so that the file imports again as it is.
QByteArray DeviceListCsv(const std::vector<DeviceListRow>& rows);

// A device read from an imported file, checked as a device typed into the
// manual-add page is.
struct ImportedDevice {
    int line = 0;
    SiteDevice device;
    std::optional<std::string> password;  // when the file has a password column
};

struct ImportRefusal {
    int line = 0;
    QString reason;
};

// A line left out: its device is in the working list already, or an
// earlier line of the file has its address.
struct ImportSkip {
    int line = 0;
    int repeatOf = 0;  // the earlier line with the address; 0: already listed
    bool operator==(const ImportSkip&) const = default;
};

struct ImportResult {
    QString fileError;  // not empty: nothing of the file was read
    std::vector<ImportedDevice> added;
    std::vector<ImportSkip> skipped;
    std::vector<ImportRefusal> refused;
};

// Reads a CSV file of devices. The first record names the columns, in any
// order and letter case: "IP Address" (or "IP", "Address"), "Data Port",
// "HTTP Port", "Type" (or "Kind"), "User Name" (or "User"), "Password",
// "Version", "Protocol" ("native" or "onvif", any letter case; empty is
// native); only the address is required, a missing column takes the
// manual-add page's default (a file without "Protocol" holds native
// devices, as every file did before ONVIF). Other columns are ignored. `isListed` says
// whether a canonical address is already in the working list.
ImportResult ImportDevicesCsv(const QByteArray& bytes,
                              const std::function<bool(const std::string& ip)>& isListed);

// "3 added, 2 skipped: line 5 (already listed), line 6 (repeats line 2),
// 2 refused: line 4 (IP address), ..."
QString ImportSummary(const ImportResult& result);

}  // namespace lt::site
