#pragma once

#include <QJsonObject>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cli/options.h"
#include "discovery/device_record.h"

namespace lt::cli {

inline constexpr int EXIT_ALL_DONE = 0;
inline constexpr int EXIT_SOME_FAILED = 1;
inline constexpr int EXIT_USAGE = 2;
inline constexpr int EXIT_INTERRUPTED = 130;

// What became of one device of a run.
struct DeviceOutcome {
    std::string address;  // as named on the command line, or the MAC
    bool ok = false;
    std::string error;    // why it failed
    std::string summary;  // one line for people on success
    std::vector<std::string> details;  // further lines for people (info)
    QJsonObject fields;                // the same for programs
};

// Text off the wire, safe for a terminal: control characters become '?'.
std::string Printable(std::string_view text);

// A search record's fields under their documented names.
QJsonObject RecordJson(const DeviceRecord& record);

// One whole line to `stream`; lines of several threads never mix.
void PrintLine(FILE* stream, const std::string& line);
// An error line on stderr, "lan-trevisk-cli: <what>".
void PrintError(const std::string& what);

// Prints the outcome of a device command (in the order the devices were
// named) and returns the exit status: every device ok, or not, or stopped.
int ReportOutcomes(const CliOptions& options, const std::vector<DeviceOutcome>& outcomes,
                   bool interrupted);

// A run that failed before any device was worked on, e.g. an unreadable
// firmware file: the error on stderr and, for programs, a document saying so.
int ReportRunError(const CliOptions& options, const std::string& error);

// The JSON document on standard output.
void PrintJson(const QJsonObject& document);

}  // namespace lt::cli
