// The two commands that work by broadcast: the search and the network change
// of a device known only from a search.
#include <QJsonArray>
#include <cstdio>
#include <thread>
#include <vector>

#include "cli/commands.h"
#include "cli/lan_search.h"
#include "cli/report.h"
#include "discovery/device_kind.h"
#include "discovery/search_engine.h"
#include "discovery/search_row.h"
#include "onvifsearch/search_rows.h"
#include "site/csv.h"

namespace lt::cli {

using discovery::FieldText;
using discovery::SetFieldText;
using discovery::KindPlace;

namespace {

// Written as the program's own exports are, with a cell that starts as a
// formula guarded (site/csv.h).
std::string CsvField(const std::string& given) {
    const std::string text = site::GuardedCell(QString::fromStdString(given)).toStdString();
    if (text.find_first_of(",\"\n\r") == std::string::npos) {
        return text;
    }
    std::string quoted = "\"";
    for (char c : text) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    return quoted + "\"";
}

// The array reference keeps the field's size for FieldText, which a plain pointer would lose. Text
// from the device passes through Printable here before it reaches the table or the CSV rows.
template <size_t N>
std::string Field(const char (&field)[N]) {
    return Printable(FieldText(field));
}

const char* ProtocolText(const discovery::SearchRow& entry) {
    return entry.protocol == discovery::ProtocolKind::Onvif ? "onvif" : "native";
}

void PrintTable(const std::vector<discovery::SearchRow>& entries) {
    char line[256];
    std::snprintf(line, sizeof line, "%-7s %-12s %-15s %-17s %-15s %5s %5s  %s", "KIND",
                  "PROTOCOL", "IP", "MAC", "MASK", "DATA", "HTTP", "VERSION");
    PrintLine(stdout, line);
    for (const discovery::SearchRow& entry : entries) {
        const DeviceRecord& r = entry.record;
        const std::string protocol =
            std::string(ProtocolText(entry)) + (entry.alsoOnvif ? "+onvif" : "");
        std::snprintf(line, sizeof line, "%-7s %-12s %-15s %-17s %-15s %5u %5u  %s",
                      DeviceKindName(r.devType, KindPlace::List), protocol.c_str(),
                      Field(r.ip).c_str(), Field(r.mac).c_str(), Field(r.subMask).c_str(),
                      r.dataPort, r.httpPort, Field(r.version).c_str());
        PrintLine(stdout, line);
    }
    PrintLine(stdout, std::to_string(entries.size()) + " device(s) found");
}

// The protocol columns come last, so that a reader of the older columns by
// position reads them unchanged.
void PrintCsv(const std::vector<discovery::SearchRow>& entries) {
    PrintLine(stdout,
              "kind,ip,mac,mask,gateway,dns,data_port,http_port,version,device_id,protocol,"
              "also_onvif");
    for (const discovery::SearchRow& entry : entries) {
        const DeviceRecord& r = entry.record;
        std::string row = CsvField(DeviceKindName(r.devType, KindPlace::List));
        for (const std::string& text : {Field(r.ip), Field(r.mac), Field(r.subMask),
                                        Field(r.gateway), Field(r.dnsServer)}) {
            row += "," + CsvField(text);
        }
        row += "," + std::to_string(r.dataPort) + "," + std::to_string(r.httpPort);
        row += "," + CsvField(Field(r.version)) + "," + CsvField(Field(r.deviceId));
        row += std::string(",") + ProtocolText(entry) + "," + (entry.alsoOnvif ? "true" : "false");
        PrintLine(stdout, row);
    }
}

// The searches the options ask for, side by side; `notSent` says why one of
// them sent nothing (then the run is an error, as a native search that
// cannot send is).
std::vector<discovery::SearchRow> SearchAll(const CliOptions& options, std::string& notSent) {
    const bool native = options.protocol != SearchProtocol::Onvif;
    const bool onvif = options.protocol != SearchProtocol::Native;
    std::vector<onvifsearch::FoundCamera> cameras;
    std::string camerasNotSent;
    std::thread cameraSearch;
    if (onvif) {
        cameraSearch = std::thread(
            [&] { cameras = SearchCameras(options.idleSeconds, camerasNotSent); });
    }
    std::vector<DeviceRecord> records;
    if (native) {
        records = SearchLan(options.idleSeconds, notSent);
    }
    if (cameraSearch.joinable()) {
        cameraSearch.join();
    }
    if (notSent.empty()) {
        notSent = camerasNotSent;
    }
    return onvifsearch::MergeSearchRows(records, cameras);
}

}  // namespace

int RunSearch(const CliOptions& options) {
    if (options.protocol != SearchProtocol::Onvif && !SearchPortFree()) {
        return ReportRunError(options, SearchPortTaken());
    }
    std::string notSent;
    const std::vector<discovery::SearchRow> entries = SearchAll(options, notSent);
    if (!notSent.empty()) {
        return ReportRunError(options, SearchNotSent(notSent));
    }
    switch (options.format) {
        case OutputFormat::Json: {
            QJsonArray devices;
            for (const discovery::SearchRow& entry : entries) {
                QJsonObject device = RecordJson(entry.record);
                device["protocol"] = ProtocolText(entry);
                device["alsoOnvif"] = entry.alsoOnvif;
                devices.append(device);
            }
            QJsonObject document;
            document["command"] = "search";
            document["ok"] = true;
            document["devices"] = devices;
            PrintJson(document);
            break;
        }
        case OutputFormat::Csv:
            PrintCsv(entries);
            break;
        case OutputFormat::Human:
            PrintTable(entries);
            break;
    }
    return EXIT_ALL_DONE;
}

int RunBroadcastNetworkChange(const CliOptions& options) {
    const std::string& mac = *options.broadcastMac;
    if (!SearchPortFree()) {
        return ReportRunError(options, SearchPortTaken());
    }
    DeviceOutcome outcome;
    outcome.address = mac;
    std::string notSent;
    const std::vector<DeviceRecord> records = SearchLan(options.idleSeconds, notSent);
    if (!notSent.empty()) {
        return ReportRunError(options, SearchNotSent(notSent));
    }
    const DeviceRecord* found = nullptr;
    for (const DeviceRecord& record : records) {
        // The same exact comparison as the search's own duplicate rule.
        if (found == nullptr && FieldText(record.mac) == mac) {
            found = &record;
        }
    }
    if (found == nullptr) {
        outcome.error = "no device with this MAC answered the search";
        return ReportOutcomes(options, {outcome}, false);
    }
    // Every field the change leaves alone goes back as the device sent it.
    DeviceRecord record = *found;
    const NetworkChange& change = options.change;
    if (change.ip) SetFieldText(record.ip, *change.ip);
    if (change.mask) SetFieldText(record.subMask, *change.mask);
    if (change.gateway) SetFieldText(record.gateway, *change.gateway);
    if (change.dns) SetFieldText(record.dnsServer, *change.dns);
    if (change.dataPort) record.dataPort = *change.dataPort;
    if (change.httpPort) record.httpPort = *change.httpPort;
    if (!SearchPortFree()) {
        outcome.error = SearchPortTaken();
        return ReportOutcomes(options, {outcome}, false);
    }
    SendDiscoveryFrame(CMD_SET_NETWORK, &record);
    outcome.ok = true;
    outcome.summary = "network change sent to " + Field(found->ip) + " (not confirmed by the " +
                      "device; it restarts when it takes the change)";
    outcome.fields = RecordJson(record);
    return ReportOutcomes(options, {outcome}, false);
}

}  // namespace lt::cli
