/*
 * Turns the results of a run into what the user sees: lines for people, or one JSON document for
 * programs, plus the exit status. ReportOutcomes serves runs that got as far as the devices and
 * ReportRunError those that did not; both send errors to stderr whatever the format, so stdout
 * carries results alone. Output goes through PrintLine or PrintJson, which share one mutex and
 * flush while holding it, so threads can print at the same time.
 */
#include "cli/report.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <mutex>

#include "discovery/device_kind.h"

namespace lt::cli {

using discovery::FieldText;
using discovery::KindPlace;

namespace {

std::mutex g_printMutex;

QString Text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

// Replaces byte for byte, so the length stays the same and a tab or newline becomes '?' too. Bytes
// from 0x80 up pass through, which keeps UTF-8 letters whole.
std::string Printable(std::string_view text) {
    std::string safe(text);
    for (char& c : safe) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            c = '?';
        }
    }
    return safe;
}

QJsonObject RecordJson(const DeviceRecord& record) {
    QJsonObject object;
    object["kind"] = DeviceKindName(record.devType, KindPlace::List);
    // qint64 picks the integer constructor of QJsonValue, which holds values too large for an int.
    object["devType"] = static_cast<qint64>(record.devType);
    object["ip"] = Text(FieldText(record.ip));
    object["mask"] = Text(FieldText(record.subMask));
    object["gateway"] = Text(FieldText(record.gateway));
    object["dns"] = Text(FieldText(record.dnsServer));
    object["mac"] = Text(FieldText(record.mac));
    object["dataPort"] = static_cast<qint64>(record.dataPort);
    object["httpPort"] = record.httpPort;
    object["version"] = Text(FieldText(record.version));
    object["deviceId"] = Text(FieldText(record.deviceId));
    return object;
}

void PrintLine(FILE* stream, const std::string& line) {
    std::lock_guard lock(g_printMutex);
    std::fputs(line.c_str(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

void PrintError(const std::string& what) {
    PrintLine(stderr, "lan-trevisk-cli: " + what);
}

void PrintJson(const QJsonObject& document) {
    QByteArray text = QJsonDocument(document).toJson(QJsonDocument::Indented);
    // Taken after the text is built, so other threads wait only for the writing.
    std::lock_guard lock(g_printMutex);
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
    std::fflush(stdout);
}

int ReportOutcomes(const CliOptions& options, const std::vector<DeviceOutcome>& outcomes,
                   bool interrupted) {
    // A run without outcomes counts as failed, not as done.
    bool allOk = !outcomes.empty();
    QJsonArray devices;
    for (const DeviceOutcome& outcome : outcomes) {
        allOk = allOk && outcome.ok;
        if (options.format == OutputFormat::Json) {
            QJsonObject object = outcome.fields;
            object["address"] = Text(outcome.address);
            object["ok"] = outcome.ok;
            if (!outcome.ok) {
                object["error"] = Text(outcome.error);
            }
            devices.append(object);
        }
        // Failures go to stderr in JSON runs too. A success in CSV format prints nothing here.
        if (!outcome.ok) {
            PrintError(outcome.address + ": " + outcome.error);
        } else if (options.format == OutputFormat::Human) {
            PrintLine(stdout, outcome.address + ": " + outcome.summary);
            for (const std::string& line : outcome.details) {
                PrintLine(stdout, "  " + line);
            }
        }
    }
    if (options.format == OutputFormat::Json) {
        QJsonObject document;
        document["command"] = Text(options.command);
        document["ok"] = allOk && !interrupted;
        if (interrupted) {
            document["interrupted"] = true;
        }
        document["devices"] = devices;
        PrintJson(document);
    }
    // The interruption outranks the results: even with every device ok the status is 130.
    if (interrupted) {
        return EXIT_INTERRUPTED;
    }
    return allOk ? EXIT_ALL_DONE : EXIT_SOME_FAILED;
}

int ReportRunError(const CliOptions& options, const std::string& error) {
    PrintError(error);
    if (options.format == OutputFormat::Json) {
        QJsonObject document;
        document["command"] = Text(options.command);
        document["ok"] = false;
        document["error"] = Text(error);
        document["devices"] = QJsonArray();
        PrintJson(document);
    }
    return EXIT_SOME_FAILED;
}

}  // namespace lt::cli
