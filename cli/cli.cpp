#include "cli/cli.h"

#include <openssl/crypto.h>

#include <QCoreApplication>
#include <chrono>
#include <optional>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/credentials.h"
#include "cli/report.h"
#include "cli/run_control.h"
#include "cli/site_devices.h"
#include "sdk/net_sdk.h"

namespace lt::cli {

namespace {

constexpr uint32_t CONNECT_TRIES = 3;
constexpr uint32_t RECONNECT_INTERVAL_MS = 15000;

int UsageError(const std::string& error) {
    PrintError(error);
    std::fputs("Try 'lan-trevisk-cli --help'.\n", stderr);
    return EXIT_USAGE;
}

int RunWithSdk(const CliOptions& options, const RunDevices& run, const std::string& newPassword) {
    if (NET_SDK_Init() == 0) {
        return ReportRunError(options, "the device SDK could not start");
    }
    const uint32_t waitMs = static_cast<uint32_t>(options.timeoutSeconds) * 1000;
    NET_SDK_SetConnectTime(waitMs, CONNECT_TRIES);
    NET_SDK_SetReconnect(RECONNECT_INTERVAL_MS, 1);
    int status = 0;
    if (options.command == "upgrade") {
        status = RunUpgrade(options, run);
    } else if (options.command == "set-time" || options.command == "set-password") {
        status = RunSettingsCommand(options, run, newPassword);
    } else {
        status = RunDeviceCommand(options, run);
    }
    // Every connection object is gone by now; a status thread may still be
    // inside a login, which is bounded by the connect wait.
    if (StopAllConnections(std::chrono::milliseconds(waitMs + 1000))) {
        NET_SDK_Cleanup();
    }
    return status;
}

}  // namespace

int RunCli(int argc, char** argv) {
    // The user's cache folder, where an installed copy stages firmware, is
    // the desktop program's.
    QCoreApplication::setApplicationName("lan-trevisk");

    std::vector<std::string> args(argv + 1, argv + argc);
    ParseResult parsed = ParseCommandLine(args);
    if (!parsed.error.empty()) {
        return UsageError(parsed.error);
    }
    const CliOptions& options = parsed.options;
    if (options.help) {
        std::fputs(UsageText(), stdout);
        return EXIT_ALL_DONE;
    }
    if (options.version) {
        std::printf("lan-trevisk-cli %s\n", LT_VERSION);
        return EXIT_ALL_DONE;
    }
    if (options.command == "search") {
        return RunSearch(options);
    }
    if (options.command == "assign") {
        return RunAssign(options);
    }
    if (options.command == "set-network" && options.broadcastMac) {
        return RunBroadcastNetworkChange(options);
    }
    // set-password reads the new password first, then the current one.
    std::string newPassword;
    if (options.command == "set-password") {
        std::optional<std::string> line = ReadPassword(true);
        if (!line || line->empty()) {
            return UsageError("set-password: the first line of standard input holds no new "
                              "password");
        }
        newPassword = std::move(*line);
    }
    // Wiped however the run ends from here.
    struct Wipe {
        std::string& text;
        ~Wipe() { OPENSSL_cleanse(text.data(), text.size()); }
    } wipeNew{newPassword};
    std::optional<std::string> password = ReadPassword(options.passwordStdin);
    if (!password) {
        return UsageError("--password-stdin: standard input holds no line");
    }
    // Read while Ctrl+C still ends the program: a file on a slow or hung
    // mount must not hold it up with the signals blocked.
    std::optional<site::SiteLoad> load;
    if (!options.site.empty()) {
        load = site::LoadSiteFile(QString::fromStdString(options.site));
    }
    // Before the secret store's and the SDK's threads exist, so that every
    // thread inherits it; a search alone ends on Ctrl+C as any program does.
    // A Ctrl+C while the secret store is asked waits in the signal mask and
    // stops the run as soon as it begins.
    BlockStopSignals();
    if (!load) {
        return RunWithSdk(options, NamedDevices(options, *password), newPassword);
    }
    // The secret store answers through an event loop.
    std::optional<QCoreApplication> application;
    if (QCoreApplication::instance() == nullptr) {
        application.emplace(argc, argv);
    }
    const RunDevices run = SiteDevices(options, *load, *password);
    if (!run.error.empty()) {
        return run.usage ? UsageError(run.error) : ReportRunError(options, run.error);
    }
    return RunWithSdk(options, run, newPassword);
}

}  // namespace lt::cli
