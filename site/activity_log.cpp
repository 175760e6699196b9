/*
 * Stamps log entries in UTC and turns them to local time only when they are put into text, so an
 * entry keeps its moment when the time zone changes.
 */
#include "site/activity_log.h"

#include "site/csv.h"

namespace lt::site {

LogEntry MakeLogEntry(const char* action, const QString& device, const QString& detail) {
    return LogEntry{QDateTime::currentDateTimeUtc(), QString::fromUtf8(action), device, detail};
}

QString LogTimeText(const QDateTime& time) {
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QByteArray LogCsv(const std::vector<LogEntry>& log) {
    std::vector<QStringList> rows;
    for (const LogEntry& entry : log) {
        // The cells follow the order of the header names below.
        rows.push_back({LogTimeText(entry.time), entry.action, entry.device, entry.detail});
    }
    return CsvFile({"Time", "Action", "Device", "Details"}, rows);
}

}  // namespace lt::site
