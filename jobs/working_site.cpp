/*
 * Turns listed devices into saved ones and back, builds the site snapshot and the CSV exports, and
 * writes log entries about devices. ToSiteDevice serves the snapshot and the device list export,
 * DeviceFrom serves ListSaved, and log entries reach the session through LogDevice. An upgrade's
 * log spans calls that share m_upgradesForLog: LogUpgradeStart stores the old version,
 * LogUpgradeResult reads it, and LogVersionAfterUpgrade closes an entry left open. That map is
 * keyed by device pointer and has no lock, so these calls belong on one thread, and Forget has to
 * run before another device can get the same pointer.
 */
#include "jobs/working_site.h"

#include <QFileInfo>

#include "discovery/device_kind.h"
#include "jobs/device_protocols.h"
#include "site/activity_log.h"

using lt::discovery::FieldText;
using lt::discovery::IsRecorderKind;
using lt::discovery::KindPlace;
using lt::discovery::SetFieldText;

namespace lt::jobs {

namespace {

// The length is passed along because a string_view need not end in a null character.
QString Text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A hand-added device has no version until it has been found.
QString VersionText(std::string_view version) {
    return version.empty() ? QStringLiteral("unknown") : Text(version);
}

}  // namespace

// The password goes out through `password`, which is written unconditionally and so must not be
// null. The tick is the device's own; SnapshotOf replaces it with the row's.
lt::site::SiteDevice WorkingSite::ToSiteDevice(const CUpgradeDevice& device, QString* password) {
    // The record and the user name as one consistent pair.
    const lt::device::DeviceSnapshot snapshot = device.Snapshot();
    // Refers into `snapshot`, which has to outlive it.
    const DeviceRecord& record = snapshot.record;
    lt::site::SiteDevice saved;
    saved.devType = record.devType;
    saved.ip = std::string(FieldText(record.ip));
    saved.dataPort = record.dataPort;
    saved.httpPort = record.httpPort;
    saved.mac = std::string(FieldText(record.mac));
    saved.version = std::string(FieldText(record.version));
    saved.ticked = device.Ticked() != 0;
    saved.userName = snapshot.userName;
    saved.protocol = KindOf(device);
    *password = Text(device.Password());
    return saved;
}

// The protocol is fixed at construction, so it comes from the saved device first. The result has
// no listener and no status thread until WorkingList::Append gives it both.
std::unique_ptr<CUpgradeDevice> WorkingSite::DeviceFrom(const lt::site::SiteDevice& saved,
                                                        const std::string& password) {
    auto device = std::make_unique<CUpgradeDevice>(ProtocolFor(saved.protocol));
    device->UpdateRecord([&](DeviceRecord& record) {
        record.devType = saved.devType;
        record.dataPort = saved.dataPort;
        record.httpPort = saved.httpPort;
        SetFieldText(record.ip, saved.ip);
        SetFieldText(record.mac, saved.mac);
        SetFieldText(record.version, saved.version);
    });
    device->SetCredentials(saved.userName, password);
    device->SetTicked(saved.ticked ? 1 : 0);
    return device;
}

// The device is built before the check because IsListed compares records. A duplicate address
// drops the new device on return, before it had a thread.
CUpgradeDevice* WorkingSite::ListSaved(WorkingList& list, const lt::site::SiteDevice& saved,
                                       const std::string& password, bool startNow) {
    std::unique_ptr<CUpgradeDevice> device = DeviceFrom(saved, password);
    if (list.IsListed(device->RecordCopy())) {
        return nullptr;
    }
    // Taken before the move, which leaves `device` null. The list owns the device from then on, so
    // the pointer lasts only as long as the list or a later taker keeps it.
    CUpgradeDevice* listed = device.get();
    list.Append(std::move(device), startNow);
    return listed;
}

// `devices` and `passwords` run in parallel: entry i of each belongs to row i, so both must be
// pushed in the same pass.
lt::site::SiteSnapshot WorkingSite::SnapshotOf(const WorkingList& list,
                                               const std::function<bool(int row)>& ticked,
                                               const QString& firmwarePath) {
    lt::site::SiteSnapshot snapshot;
    for (size_t i = 0; i < list.Count(); ++i) {
        QString password;
        snapshot.devices.push_back(ToSiteDevice(*list.Devices()[i], &password));
        snapshot.passwords.push_back(password);
        snapshot.devices.back().ticked = ticked(static_cast<int>(i));
    }
    snapshot.firmwarePath = firmwarePath;
    return snapshot;
}

// A site with its own file proposes its whole path, not just the file name.
QString WorkingSite::ProposedSaveName() const {
    const QString path = m_session->Path();
    return path.isEmpty() || path == lt::site::SiteSession::DefaultSitePath()
               ? QStringLiteral("site.json")
               : path;
}

QByteArray WorkingSite::DeviceListExport(const WorkingList& list,
                                         const std::function<ShownTexts(int row)>& shown) {
    std::vector<lt::site::DeviceListRow> rows;
    for (size_t i = 0; i < list.Count(); ++i) {
        // Filled only because ToSiteDevice needs somewhere to write; it is not put in the exported
        // row.
        QString password;
        ShownTexts texts = shown(static_cast<int>(i));
        rows.push_back({ToSiteDevice(*list.Devices()[i], &password), std::move(texts.status),
                        std::move(texts.progress)});
    }
    return lt::site::DeviceListCsv(rows);
}

QByteArray WorkingSite::SearchListExport(const SearchSession& search) {
    std::vector<lt::discovery::SearchRow> results;
    for (int i = 0; i < search.ResultCount(); ++i) {
        const SearchSession::ResultProtocol found = search.ResultProtocolAt(i);
        results.push_back({search.Results()[i], found.protocol, found.alsoOnvif, {}});
    }
    return lt::site::SearchListCsv(results);
}

void WorkingSite::LogDevice(const char* action, const DeviceRecord& record,
                            const QString& detail, lt::discovery::ProtocolKind protocol) {
    m_session->Log(action, Text(FieldText(record.ip)), detail, protocol);
}

void WorkingSite::LogAdded(const CUpgradeDevice& device, const char* how) {
    const lt::device::DeviceSnapshot snapshot = device.Snapshot();
    const DeviceRecord& record = snapshot.record;
    const QString user = Text(snapshot.userName);
    // The user name goes in last: each arg call replaces the lowest marker left, so a name
    // containing "%1" would be altered by any call after it.
    LogDevice(lt::site::log_action::ADDED, record,
              QStringLiteral("%1, %2, data port %3, HTTP port %4, user %5")
                  .arg(QLatin1String(how),
                       QLatin1String(DeviceKindName(record.devType, KindPlace::List)))
                  .arg(record.dataPort)
                  .arg(record.httpPort)
                  .arg(user), KindOf(device));
}

void WorkingSite::LogUpgradeStart(const CUpgradeDevice& device, const std::string& path,
                                  bool started) {
    const DeviceRecord record = device.RecordCopy();
    const std::string before(FieldText(record.version));
    const QString file = QFileInfo(Text(path)).fileName();
    // A start that failed gets its finishing entry here and stores nothing in the map.
    if (!started) {
        LogDevice(lt::site::log_action::UPGRADE_FINISHED, record,
                  QStringLiteral("Not started: the device is not logged in. File %1.").arg(file), KindOf(device));
        return;
    }
    // Overwrites what an earlier upgrade of this device left, such as a success whose new version
    // was never logged.
    m_upgradesForLog[&device] = UpgradeForLog{before, false};
    LogDevice(lt::site::log_action::UPGRADE_STARTED, record,
              QStringLiteral("File %1, version %2").arg(file, VersionText(before)), KindOf(device));
}

// Without a stored start there is nothing to report, so a result that follows a logged failure is
// ignored.
void WorkingSite::LogUpgradeResult(const CUpgradeDevice& device, bool succeeded,
                                   const std::string& failure) {
    auto found = m_upgradesForLog.find(&device);
    if (found == m_upgradesForLog.end()) {
        return;
    }
    const DeviceRecord record = device.RecordCopy();
    // A copy, so it stays valid when the entry is erased below.
    const QString before = VersionText(found->second.before);
    if (!succeeded) {
        m_upgradesForLog.erase(found);
        const QString why =
            failure.empty() ? QString() : QStringLiteral("; %1").arg(Text(failure));
        // Both texts go in with one arg call, so a "%2" inside the version is not taken for a
        // marker.
        LogDevice(lt::site::log_action::UPGRADE_FINISHED, record,
                  QStringLiteral("Upgrade Failed. Version %1%2").arg(before, why), KindOf(device));
        return;
    }
    // A recorder reports success once it is logged in again, so its login
    // has the new version; a camera reports it before it restarts.
    if (IsRecorderKind(record.devType) && device.Online() != 0) {
        m_upgradesForLog.erase(found);
        LogDevice(lt::site::log_action::UPGRADE_FINISHED, record,
                  QStringLiteral("Upgrade Success. Version %1 -> %2")
                      .arg(before, VersionText(FieldText(record.version))), KindOf(device));
        return;
    }
    // The entry stays for LogVersionAfterUpgrade. With 1.0 stored, this logs version 1.0 now, and
    // a later login that reports 1.1 logs "Version 1.0 -> 1.1".
    found->second.succeeded = true;
    LogDevice(lt::site::log_action::UPGRADE_FINISHED, record,
              QStringLiteral("Upgrade Success. Version %1; the new version shows at the next "
                             "login")
                  .arg(before), KindOf(device));
}

// Can be called at any login: it logs only after a success that is still open, and an upgrade
// still running keeps its entry.
void WorkingSite::LogVersionAfterUpgrade(const CUpgradeDevice& device) {
    auto found = m_upgradesForLog.find(&device);
    if (found == m_upgradesForLog.end() || !found->second.succeeded) {
        return;
    }
    const DeviceRecord record = device.RecordCopy();
    LogDevice(lt::site::log_action::UPGRADE_VERSION, record,
              QStringLiteral("Version %1 -> %2")
                  .arg(VersionText(found->second.before), VersionText(FieldText(record.version))), KindOf(device));
    // Erased last, since the text above still reads the old version from it; later logins then log
    // nothing.
    m_upgradesForLog.erase(found);
}

}  // namespace lt::jobs
