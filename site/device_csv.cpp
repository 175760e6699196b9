#include "site/device_csv.h"

#include <map>
#include <set>

#include "discovery/device_kind.h"
#include "site/csv.h"
#include "site/device_entry.h"

using lt::discovery::FieldText;
using lt::discovery::KindPlace;

namespace lt::site {
namespace {

// Port 0 is what an empty port field gives, so it goes out as an empty field
// and comes back in as the same device.
QString PortText(uint32_t port) {
    return port == 0 ? QString() : QString::number(port);
}

// The size is passed along because a string_view need not end in a null character.
QString Text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString KindText(uint32_t devType) {
    return QString::fromLatin1(DeviceKindName(devType, KindPlace::List));
}

// The manual-add page's defaults, for columns a file does not have.
constexpr const char* DEFAULT_DATA_PORT = "5000";
constexpr const char* DEFAULT_HTTP_PORT = "80";
constexpr const char* DEFAULT_USER = "admin";

enum Column { IP, DATA_PORT, HTTP_PORT, KIND, USER, PASSWORD, VERSION, PROTOCOL, COLUMN_COUNT };

int ColumnOfName(const QString& header) {
    struct Name {
        const char* text;
        Column column;
    };
    static constexpr Name NAMES[] = {
        {"ip address", IP},       {"ip", IP},           {"address", IP},
        {"data port", DATA_PORT}, {"http port", HTTP_PORT}, {"type", KIND},
        {"kind", KIND},           {"user name", USER},  {"user", USER},
        {"password", PASSWORD},   {"version", VERSION},     {"protocol", PROTOCOL},
    };
    const QString name = header.simplified().toLower();
    for (const Name& entry : NAMES) {
        if (name == QLatin1String(entry.text)) {
            return entry.column;
        }
    }
    return -1;
}

QString FieldName(EntryField field) {
    switch (field) {
        case EntryField::Ip:
            return QStringLiteral("IP address");
        case EntryField::DataPort:
            return QStringLiteral("data port");
        case EntryField::HttpPort:
            return QStringLiteral("HTTP port");
        case EntryField::User:
            return QStringLiteral("user name");
        case EntryField::None:
            break;
    }
    return {};
}

QString ProtocolText(lt::discovery::ProtocolKind protocol) {
    return QString::fromLatin1(lt::discovery::ProtocolName(protocol));
}

}  // namespace

QByteArray SearchListCsv(const std::vector<lt::discovery::SearchRow>& results) {
    std::vector<QStringList> rows;
    for (const lt::discovery::SearchRow& row : results) {
        const DeviceRecord& record = row.record;
        rows.push_back({KindText(record.devType), Text(FieldText(record.ip)),
                        Text(FieldText(record.mac)), QString::number(record.httpPort),
                        Text(FieldText(record.version)), QString::number(record.dataPort),
                        ProtocolText(row.protocol)});
    }
    return CsvFile(
        {"Type", "IP Address", "MAC Address", "HTTP Port", "Version", "Data Port", "Protocol"},
        rows);
}

QByteArray DeviceListCsv(const std::vector<DeviceListRow>& rows) {
    std::vector<QStringList> lines;
    for (const DeviceListRow& row : rows) {
        const SiteDevice& device = row.device;
        lines.push_back({row.status, KindText(device.devType), Text(device.ip), Text(device.mac),
                         Text(device.version), row.progress, PortText(device.dataPort),
                         PortText(device.httpPort), Text(device.userName),
                         ProtocolText(device.protocol)});
    }
    return CsvFile({"Status", "Type", "IP Address", "MAC Address", "Version", "Progress",
                    "Data Port", "HTTP Port", "User Name", "Protocol"},
                   lines);
}

ImportResult ImportDevicesCsv(const QByteArray& bytes,
                              const std::function<bool(const std::string& ip)>& isListed) {
    ImportResult result;
    const CsvRead read = ReadCsv(bytes);
    if (!read.error.isEmpty()) {
        result.fileError = read.error;
        return result;
    }
    if (read.records.empty() || !read.records.front().error.isEmpty()) {
        result.fileError = QStringLiteral("the file has no line of column names");
        return result;
    }
    int columns[COLUMN_COUNT];
    std::fill(std::begin(columns), std::end(columns), -1);
    const QStringList& header = read.records.front().fields;
    for (qsizetype i = 0; i < header.size(); ++i) {
        const int column = ColumnOfName(header[i]);
        if (column >= 0 && columns[column] < 0) {
            columns[column] = static_cast<int>(i);
        }
    }
    if (columns[IP] < 0) {
        result.fileError = QStringLiteral("its first line names no \"IP Address\" column");
        return result;
    }

    std::map<std::string, int> taken;  // address -> the line that added it
    for (size_t r = 1; r < read.records.size(); ++r) {
        const CsvLine& record = read.records[r];
        if (!record.error.isEmpty()) {
            result.refused.push_back({record.line, record.error});
            continue;
        }
        auto cell = [&](Column column, const char* fallback) -> std::string {
            if (columns[column] < 0) {
                return fallback;
            }
            return columns[column] < record.fields.size()
                       ? record.fields[columns[column]].toStdString()
                       : std::string();
        };
        const EntryCheck check = CheckDeviceEntry(cell(IP, ""), cell(DATA_PORT, DEFAULT_DATA_PORT),
                                                  cell(HTTP_PORT, DEFAULT_HTTP_PORT),
                                                  cell(USER, DEFAULT_USER));
        if (!check.Passed()) {
            result.refused.push_back({record.line, FieldName(check.failed)});
            continue;
        }
        ImportedDevice imported;
        imported.line = record.line;
        if (!KindFromName(cell(KIND, ""), &imported.device.devType)) {
            result.refused.push_back({record.line, QStringLiteral("type")});
            continue;
        }
        const std::string protocolName =
            QString::fromStdString(cell(PROTOCOL, "")).trimmed().toStdString();
        const std::optional<lt::discovery::ProtocolKind> protocol =
            protocolName.empty() ? lt::discovery::ProtocolKind::Native
                                 : lt::discovery::ProtocolFromName(protocolName);
        if (!protocol) {
            result.refused.push_back({record.line, QStringLiteral("protocol")});
            continue;
        }
        imported.device.protocol = *protocol;
        const DeviceEntry& entry = check.entry;
        if (isListed(entry.ip)) {
            result.skipped.push_back({record.line, 0});
            continue;
        }
        if (const auto [earlier, added] = taken.emplace(entry.ip, record.line); !added) {
            result.skipped.push_back({record.line, earlier->second});
            continue;
        }
        imported.device.ip = entry.ip;
        imported.device.dataPort = entry.dataPort;
        imported.device.httpPort = static_cast<uint16_t>(entry.httpPort & 0xFFFF);
        imported.device.userName = entry.user;
        imported.device.version = cell(VERSION, "");
        if (columns[PASSWORD] >= 0) {
            imported.password = cell(PASSWORD, "");
        }
        result.added.push_back(std::move(imported));
    }
    return result;
}

QString ImportSummary(const ImportResult& result) {
    if (!result.fileError.isEmpty()) {
        return QStringLiteral("Nothing was imported: %1.").arg(result.fileError);
    }
    QString text = QStringLiteral("%1 added, %2 skipped")
                       .arg(result.added.size())
                       .arg(result.skipped.size());
    for (size_t i = 0; i < result.skipped.size(); ++i) {
        const ImportSkip& skip = result.skipped[i];
        text += i == 0 ? QStringLiteral(": ") : QStringLiteral(", ");
        text += skip.repeatOf == 0
                    ? QStringLiteral("line %1 (already listed)").arg(skip.line)
                    : QStringLiteral("line %1 (repeats line %2)").arg(skip.line).arg(skip.repeatOf);
    }
    text += QStringLiteral(", %1 refused").arg(result.refused.size());
    for (size_t i = 0; i < result.refused.size(); ++i) {
        text += i == 0 ? QStringLiteral(": ") : QStringLiteral(", ");
        text += QStringLiteral("line %1 (%2)").arg(result.refused[i].line)
                    .arg(result.refused[i].reason);
    }
    return text + u'.';
}

}  // namespace lt::site
