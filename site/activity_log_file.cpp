#include "site/activity_log_file.h"

#include <optional>

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStorageInfo>

#include "site/site_file.h"

namespace lt::site {

namespace {

QByteArray EntryLine(const LogEntry& entry) {
    const QJsonObject object{
        {"time", entry.time.toUTC().toString(Qt::ISODateWithMs)},
        {"action", entry.action},
        {"device", entry.device},
        {"detail", entry.detail},
        {"protocol", lt::discovery::ProtocolName(entry.protocol)},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<LogEntry> EntryFromLine(const QByteArray& line) {
    const QJsonDocument document = QJsonDocument::fromJson(line);
    const QJsonObject object = document.object();
    const QJsonValue time = object.value("time");
    const QJsonValue action = object.value("action");
    const QJsonValue device = object.value("device");
    const QJsonValue detail = object.value("detail");
    if (!document.isObject() || !time.isString() || !action.isString() || !device.isString() ||
        !detail.isString()) {
        return std::nullopt;
    }
    // A line written before devices had protocols has none: native. One
    // that names a protocol unknown here is not read, as a damaged one.
    const QJsonValue protocolName = object.value("protocol");
    const std::optional<lt::discovery::ProtocolKind> protocol =
        protocolName.isUndefined()
            ? lt::discovery::ProtocolKind::Native
            : lt::discovery::ProtocolFromName(protocolName.toString().toStdString());
    LogEntry entry{QDateTime::fromString(time.toString(), Qt::ISODateWithMs).toUTC(),
                   action.toString(), device.toString(), detail.toString(),
                   protocol.value_or(lt::discovery::ProtocolKind::Native)};
    if (!entry.time.isValid() || !protocol) {
        return std::nullopt;
    }
    return entry;
}

}  // namespace

QString LogPathFor(const QString& sitePath) {
    return sitePath + QStringLiteral(".log");
}

QByteArray LogLines(const std::deque<LogEntry>& entries) {
    QByteArray lines;
    for (const LogEntry& entry : entries) {
        lines += EntryLine(entry);
    }
    return lines;
}

LogLoad LoadLogFile(const QString& path) {
    LogLoad load;
    QFile file(path);
    if (!file.exists()) {
        return load;
    }
    // The site file's bound holds here too: a log of twice MAX_LOG_ENTRIES
    // long lines stays far below it.
    if (!QFileInfo(path).isFile() || QFileInfo(path).size() > MAX_SITE_FILE_SIZE ||
        !file.open(QIODevice::ReadOnly)) {
        load.whole = false;
        return load;
    }
    const QByteArray bytes = file.read(MAX_SITE_FILE_SIZE);
    load.whole = bytes.isEmpty() || bytes.endsWith('\n');
    qsizetype start = 0;
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0) {
            end = bytes.size();
        }
        ++load.lines;
        if (std::optional<LogEntry> entry = EntryFromLine(bytes.mid(start, end - start))) {
            load.entries.push_back(std::move(*entry));
            if (load.entries.size() > MAX_LOG_ENTRIES) {
                load.entries.pop_front();
            }
        } else {
            load.whole = false;
        }
        start = end + 1;
    }
    return load;
}

bool AppendToLogFile(const QString& path, const QByteArray& lines, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        *error = QStringLiteral("%1 could not be written: %2").arg(path, file.errorString());
        return false;
    }
    if (file.write(lines) == lines.size() && file.flush()) {
        return true;
    }
    const QStorageInfo storage(QFileInfo(path).absolutePath());
    const bool full = file.error() == QFileDevice::ResourceError ||
                      (storage.isValid() && storage.bytesAvailable() < lines.size());
    *error = full ? QStringLiteral("Not saved: no space left on %1.").arg(path)
                  : QStringLiteral("%1 could not be written: %2").arg(path, file.errorString());
    return false;
}

}  // namespace lt::site
