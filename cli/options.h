#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lt::cli {

enum class OutputFormat { Human, Json, Csv };

// Which searches `search` runs: the native broadcast, the WS-Discovery
// Probe for ONVIF cameras, or both side by side.
enum class SearchProtocol { All, Native, Onvif };

// A device named on the command line: its address and the port of its
// login, the SDK data port or, for an ONVIF device, the HTTP port of its
// device service.
struct DeviceAddress {
    std::string ip;  // canonical dotted quad
    uint16_t dataPort = 5000;
    bool onvif = false;
    bool portGiven = false;  // written as IP:PORT
    // As the user wrote it, for messages.
    std::string text;
};

// The network values a set-network command changes; the others keep the
// device's current ones.
struct NetworkChange {
    std::optional<std::string> ip;
    std::optional<std::string> mask;
    std::optional<std::string> gateway;
    std::optional<std::string> dns;
    std::optional<uint16_t> dataPort;
    std::optional<uint16_t> httpPort;

    bool Empty() const { return !ip && !mask && !gateway && !dns && !dataPort && !httpPort; }
};

struct CliOptions {
    bool Onvif() const { return protocolGiven && protocol == SearchProtocol::Onvif; }

    // search, info, restore, restart, set-network, upgrade, assign, set-time,
    // set-password
    std::string command;
    std::vector<DeviceAddress> devices;
    OutputFormat format = OutputFormat::Human;
    int idleSeconds = 6;
    // For search, which searches; for the device commands, Onvif when the
    // devices are ONVIF ones (given as --protocol onvif).
    SearchProtocol protocol = SearchProtocol::All;
    bool protocolGiven = false;
    // On a LAN the transfers share one send window, and 64 at once were
    // 2.4 times as fast as 16 for 64 cameras (1024 cameras: 2.8 times).
    // A slow link is better served with fewer (--jobs).
    int jobs = 64;
    int timeoutSeconds = 5;
    int returnTimeoutSeconds = 600;
    std::string user = "admin";
    bool passwordStdin = false;
    // A site file whose devices, data ports and login names the run uses.
    std::string site;
    std::string firmware;
    // upgrade of ONVIF devices: the model the file is for, or any one model
    // as long as every device of the run is of it.
    std::optional<std::string> model;
    bool yesAnyModel = false;
    // set-time: an NTP server for the devices as well.
    std::optional<std::string> ntpServer;
    bool yes = false;
    std::optional<std::string> broadcastMac;
    NetworkChange change;
    // assign: the first new address and the devices by MAC, in order.
    std::optional<std::string> firstAddress;
    std::vector<std::string> macs;
    bool dryRun = false;
    // assign: the reboot wait; set-network of ONVIF devices: how long the
    // device may take to come back. The program's own by default.
    std::optional<int> waitSeconds;
    bool help = false;
    bool version = false;
};

// The outcome of reading the command line: the options, or the reason why
// they are wrong usage.
struct ParseResult {
    CliOptions options;
    std::string error;  // empty when the command line is usable
};

ParseResult ParseCommandLine(const std::vector<std::string>& args);

// The text of --help.
const char* UsageText();

// A MAC as assign compares it: upper case, '-' read as ':', so that a MAC
// may be named as the device writes it or as another tool does.
std::string MacKey(std::string_view mac);

}  // namespace lt::cli
