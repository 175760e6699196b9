#include "site/activity_log.h"

#include "site/csv.h"

namespace lt::site {

LogEntry MakeLogEntry(const char* action, const QString& device, const QString& detail,
                      lt::discovery::ProtocolKind protocol) {
    return LogEntry{QDateTime::currentDateTimeUtc(), QString::fromUtf8(action), device, detail,
                    protocol};
}

QString LogTimeText(const QDateTime& time) {
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QByteArray LogCsv(const std::vector<LogEntry>& log) {
    std::vector<QStringList> rows;
    for (const LogEntry& entry : log) {
        rows.push_back({LogTimeText(entry.time), entry.action, entry.device, entry.detail,
                        QLatin1String(lt::discovery::ProtocolName(entry.protocol))});
    }
    return CsvFile({"Time", "Action", "Device", "Details", "Protocol"}, rows);
}

}  // namespace lt::site
