#pragma once

#include <vector>

#include <QByteArray>
#include <QString>

#include "site/site_model.h"

namespace lt::site {

// The actions the log records, as its "Action" column shows them.
namespace log_action {
inline constexpr const char* ADDED = "Added";
inline constexpr const char* REMOVED = "Removed";
inline constexpr const char* RESTORED = "Factory restore";
inline constexpr const char* RESTARTED = "Restart";
inline constexpr const char* NETWORK_CHANGED = "Network change";
inline constexpr const char* LOGIN_CHANGED = "Login change";
inline constexpr const char* UPGRADE_STARTED = "Upgrade started";
inline constexpr const char* UPGRADE_FINISHED = "Upgrade finished";
inline constexpr const char* UPGRADE_VERSION = "Version after upgrade";
}  // namespace log_action

// An entry for now, of a device reached by `protocol`.
LogEntry MakeLogEntry(const char* action, const QString& device, const QString& detail,
                      lt::discovery::ProtocolKind protocol);

// The time as the log view and its CSV show it: local time to the second.
QString LogTimeText(const QDateTime& time);

// The log as a CSV file: Time, Action, Device, Details, Protocol.
QByteArray LogCsv(const std::vector<LogEntry>& log);

}  // namespace lt::site
