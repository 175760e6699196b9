#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "device/upgrade_device.h"
#include "discovery/device_record.h"
#include "discovery/protocol_kind.h"
#include "jobs/search_session.h"
#include "jobs/working_list.h"
#include "site/device_csv.h"
#include "site/site_session.h"

namespace lt::jobs {

// The site of the working list: its session (the file, the passwords in the
// secret store, the activity log), the log of what happens to the listed
// devices, and the conversions between a listed device and a saved one.
// Runs on the owner's thread.
class WorkingSite {
public:
    WorkingSite() : m_session(std::make_unique<lt::site::SiteSession>()) {}
    WorkingSite(const WorkingSite&) = delete;
    WorkingSite& operator=(const WorkingSite&) = delete;

    lt::site::SiteSession& Session() { return *m_session; }
    const lt::site::SiteSession& Session() const { return *m_session; }

    // The saved form of a listed device, its password apart.
    static lt::site::SiteDevice ToSiteDevice(const CUpgradeDevice& device, QString* password);
    // A device for the list, not started, from its saved form.
    static std::unique_ptr<CUpgradeDevice> DeviceFrom(const lt::site::SiteDevice& saved,
                                                      const std::string& password);
    // Lists the saved device in `list` (its thread started now, or with
    // `startNow` false by the list's per-turn starts); null, with nothing
    // listed, when its address is listed already.
    static CUpgradeDevice* ListSaved(WorkingList& list, const lt::site::SiteDevice& saved,
                                     const std::string& password, bool startNow = true);
    // What the site file keeps of `list`: each device with its password
    // and its tick as its row shows it (`ticked(row)`; the header box
    // ticks rows without their devices knowing), and the firmware file.
    static lt::site::SiteSnapshot SnapshotOf(const WorkingList& list,
                                             const std::function<bool(int row)>& ticked,
                                             const QString& firmwarePath);
    // The file name "Save As…" proposes: the site's own, or "site.json"
    // for the default site and a site kept in no file.
    QString ProposedSaveName() const;

    // The two lists as CSV files: each listed device with the status and
    // progress texts its row shows (`shown(row)`), and the search results
    // with the protocol each was found by.
    struct ShownTexts {
        QString status;
        QString progress;
    };
    static QByteArray DeviceListExport(const WorkingList& list,
                                       const std::function<ShownTexts(int row)>& shown);
    static QByteArray SearchListExport(const SearchSession& search);

    // An entry for the device at `record`'s address, reached by `protocol`.
    void LogDevice(const char* action, const DeviceRecord& record, const QString& detail,
                   lt::discovery::ProtocolKind protocol);
    void LogAdded(const CUpgradeDevice& device, const char* how);
    // An upgrade's start (false: it could not start), its result, and the
    // version a device reports at its first login after a success.
    void LogUpgradeStart(const CUpgradeDevice& device, const std::string& path, bool started);
    void LogUpgradeResult(const CUpgradeDevice& device, bool succeeded,
                          const std::string& failure = {});
    void LogVersionAfterUpgrade(const CUpgradeDevice& device);
    // A device that leaves the list has no upgrade left to log.
    void Forget(const CUpgradeDevice* device) { m_upgradesForLog.erase(device); }

private:
    std::unique_ptr<lt::site::SiteSession> m_session;
    // Each upgrading device's version at its start, kept until the log has
    // its version after the upgrade.
    struct UpgradeForLog {
        std::string before;
        bool succeeded = false;
    };
    std::unordered_map<const CUpgradeDevice*, UpgradeForLog> m_upgradesForLog;
};

}  // namespace lt::jobs
