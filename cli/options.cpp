/*
 * Turns the arguments into options, or into the first error found. ParseCommandLine walks them
 * once and hands each to the Parser as an option with a value, a flag or a bare argument, and the
 * Parser stores it in the shared result. What depends on several options together is judged by
 * Check after the last argument, because options may come in any order. The command, though, must
 * come before its addresses or MACs, since it decides how they are read.
 */
#include "cli/options.h"

#include <cctype>
#include <charconv>
#include <cstring>
#include <map>
#include <set>

#include "discovery/address_plan.h"
#include "discovery/address_text.h"

namespace lt::cli {

namespace {

// The upper bound for --jobs; a larger number is refused, not cut down to it.
constexpr int MAX_JOBS = 1024;

// Accepts the text only when all of it is one number within the bounds. "80x" stops before its
// end, "+80" and " 80" do not start with a digit or a minus, and a number too large for a long
// comes back as an error; each gives none.
std::optional<long> ParseNumber(const std::string& text, long low, long high) {
    long value = 0;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

// The canonical form of a dotted quad, or none.
std::optional<std::string> CanonicalAddress(const std::string& text) {
    // The longest dotted quad has 15 characters, so 16 bytes hold it with its terminator. Longer
    // text is refused before the copy, and the zeros around a shorter one end the string.
    char buffer[16] = {};
    if (text.empty() || text.size() >= sizeof buffer) {
        return std::nullopt;
    }
    std::memcpy(buffer, text.data(), text.size());
    // Works on the buffer in place, so the string returned below is the rewritten form and not
    // what the user typed. Comparing addresses as strings relies on that.
    if (!NormalizeDottedQuad(buffer)) {
        return std::nullopt;
    }
    return std::string(buffer);
}

// Reads IP or IP:PORT. With ":8000" at the end, dataPort becomes 8000 and portGiven is set;
// without a colon the port keeps the default of DeviceAddress. A colon with nothing after it is
// refused. `text` keeps the user's own spelling, which the reports show.
std::optional<DeviceAddress> ParseDeviceAddress(const std::string& text) {
    DeviceAddress address;
    address.text = text;
    std::string ip = text;
    size_t colon = text.rfind(':');
    if (colon != std::string::npos) {
        ip = text.substr(0, colon);
        std::optional<long> port = ParseNumber(text.substr(colon + 1), 1, 65535);
        if (!port) {
            return std::nullopt;
        }
        // The range check above ends at 65535, so the cast to 16 bits loses nothing.
        address.dataPort = static_cast<uint16_t>(*port);
        address.portGiven = true;
    }
    std::optional<std::string> canonical = CanonicalAddress(ip);
    if (!canonical) {
        return std::nullopt;
    }
    address.ip = *canonical;
    return address;
}

// Decides whether an option takes a value, which may be the next argument. Each name that
// Parser::Option handles must stand here too: one left out goes to Flag and is refused as unknown.
bool TakesValue(const std::string& option) {
    static const std::set<std::string> withValue = {
        "--idle", "--jobs",    "--timeout", "--return-timeout", "--user",      "--file",
        "--site", "--ip",      "--mask",    "--gateway",        "--dns",       "--data-port",
        "--http-port", "--broadcast", "--first", "--wait", "--protocol", "--model", "--ntp"};
    return withValue.count(option) != 0;
}

// Collects the options and keeps the first error. It holds references into the ParseResult, so
// that must outlive it. Its methods return false after a failure, but the parse loop looks at the
// error text instead.
class Parser {
public:
    explicit Parser(ParseResult& result) : m_result(result), m_options(result.options) {}

    // Keeps the first error, as later ones are often only its consequences. It always returns
    // false, so a caller can write "return Fail(...)" or "condition || Fail(...)".
    bool Fail(const std::string& error) {
        if (m_result.error.empty()) {
            m_result.error = error;
        }
        return false;
    }

    // Stores one option with its value, still without a look at the command. An option given twice
    // overwrites itself: --jobs 4 --jobs 8 leaves 8.
    bool Option(const std::string& name, const std::string& value) {
        // The three helpers check a value, store it and name the option in their error. This one
        // leaves its target alone when the value is refused.
        auto number = [&](int& into, long low, long high) {
            std::optional<long> parsed = ParseNumber(value, low, high);
            if (!parsed) {
                return Fail(name + " needs a whole number from " + std::to_string(low) + " to " +
                            std::to_string(high));
            }
            // The bounds passed by the callers all fit an int, the largest being 86400, so the
            // cast is exact.
            into = static_cast<int>(*parsed);
            return true;
        };
        auto address = [&](std::optional<std::string>& into) {
            into = CanonicalAddress(value);
            return into ? true : Fail(name + " needs a dotted-quad address, not '" + value + "'");
        };
        auto port = [&](std::optional<uint16_t>& into) {
            std::optional<long> parsed = ParseNumber(value, 1, 65535);
            if (!parsed) {
                return Fail(name + " needs a port from 1 to 65535");
            }
            into = static_cast<uint16_t>(*parsed);
            return true;
        };
        if (name == "--idle") return number(m_options.idleSeconds, 1, 3600);
        if (name == "--jobs") return number(m_options.jobs, 1, MAX_JOBS);
        if (name == "--timeout") return number(m_options.timeoutSeconds, 1, 600);
        if (name == "--return-timeout") return number(m_options.returnTimeoutSeconds, 1, 86400);
        if (name == "--user") {
            // An empty name is accepted here, unlike an empty file or site name.
            m_options.user = value;
            return true;
        }
        if (name == "--file") {
            m_options.firmware = value;
            // An empty value arrives from "--file=" or from an empty quoted argument; it would
            // otherwise look the same as an option not given.
            return !value.empty() || Fail("--file needs a file name");
        }
        if (name == "--site") {
            m_options.site = value;
            return !value.empty() || Fail("--site needs a file name");
        }
        if (name == "--broadcast") {
            m_options.broadcastMac = value;
            return !value.empty() || Fail("--broadcast needs a MAC address");
        }
        if (name == "--first") return address(m_options.firstAddress);
        if (name == "--ntp") return address(m_options.ntpServer);
        if (name == "--model") {
            m_options.model = value;
            return !value.empty() || Fail("--model needs the devices' model");
        }
        if (name == "--protocol") {
            static const std::map<std::string, SearchProtocol> protocols = {
                {"all", SearchProtocol::All},
                {"native", SearchProtocol::Native},
                {"onvif", SearchProtocol::Onvif}};
            auto known = protocols.find(value);
            if (known == protocols.end()) {
                return Fail("--protocol needs native, onvif or all, not '" + value + "'");
            }
            m_options.protocol = known->second;
            // Remembers that the option was named, so Check can tell a chosen protocol from the
            // default one.
            m_options.protocolGiven = true;
            return true;
        }
        if (name == "--wait") {
            // Parsed into a plain int first, because waitSeconds is optional and must stay unset
            // on failure. 0 is allowed and means something else than no --wait at all.
            int seconds = 0;
            if (!number(seconds, 0, 3600)) {
                return false;
            }
            m_options.waitSeconds = seconds;
            return true;
        }
        if (name == "--ip") return address(m_options.change.ip);
        if (name == "--mask") return address(m_options.change.mask);
        if (name == "--gateway") return address(m_options.change.gateway);
        if (name == "--dns") return address(m_options.change.dns);
        if (name == "--data-port") return port(m_options.change.dataPort);
        if (name == "--http-port") return port(m_options.change.httpPort);
        // Reached only by a name that TakesValue lists but no branch above handles.
        return Fail("unknown option " + name);
    }

    // Gets the whole argument, so "--json=1" matches no name and is refused. The test for
    // "--password=" comes before the general refusal, whose message repeats the argument and would
    // print the password.
    bool Flag(const std::string& name) {
        if (name == "--json") {
            m_options.format = OutputFormat::Json;
        } else if (name == "--csv") {
            m_options.format = OutputFormat::Csv;
            // Kept apart from the format, which a later --json overwrites; Check can then still
            // refuse --csv for other commands.
            m_csv = true;
        } else if (name == "--password-stdin") {
            m_options.passwordStdin = true;
        } else if (name == "--dry-run") {
            m_options.dryRun = true;
        } else if (name == "--yes") {
            m_options.yes = true;
        } else if (name == "--yes-any-model") {
            m_options.yesAnyModel = true;
        } else if (name == "--help" || name == "-h") {
            m_options.help = true;
        } else if (name == "--version") {
            m_options.version = true;
        } else if (name == "--password" || name.rfind("--password=", 0) == 0) {
            // Arguments are visible to every user in the process list.
            return Fail("a password is never taken as an argument; use --password-stdin or "
                        "LAN_TREVISK_PASSWORD");
        } else {
            return Fail("unknown option " + name);
        }
        return true;
    }

    // The first bare argument is the command, and each later one is a MAC for assign or an address
    // for the rest. The command's name is checked only at the end, so a misspelt command followed
    // by a bad address reports the address.
    bool Argument(const std::string& text) {
        if (m_options.command.empty()) {
            m_options.command = text;
            return true;
        }
        if (m_options.command == "assign") {
            for (const std::string& known : m_options.macs) {
                // Compared by key, so the same MAC typed with dashes or in lower case is still
                // found; the list itself keeps the spelling as typed.
                if (MacKey(known) == MacKey(text)) {
                    return Fail(text + " is named twice");
                }
            }
            m_options.macs.push_back(text);
            return true;
        }
        std::optional<DeviceAddress> address = ParseDeviceAddress(text);
        if (!address) {
            return Fail("'" + text + "' is no device address (IP or IP:PORT)");
        }
        for (const DeviceAddress& known : m_options.devices) {
            // Compares the canonical address and the port, not the typed text. An address without
            // a port clashes with the same one whose default port is written out, while two
            // different ports on one address count as two devices.
            if (known.ip == address->ip && known.dataPort == address->dataPort) {
                return Fail(text + " is named twice");
            }
        }
        m_options.devices.push_back(*address);
        return true;
    }

    // Judges the options as a whole; the first rule broken gives the error. The general rules come
    // first, then search and assign return from their own blocks, and what follows holds for the
    // commands that log in and for set-network --broadcast.
    bool Check() {
        const CliOptions& o = m_options;
        // Help and version need no command, so no rule applies to them. An argument already
        // refused while parsing still wins, as Check is not called then.
        if (o.help || o.version) {
            return true;
        }
        static const std::set<std::string> commands = {
            "search", "info",   "restore",  "restart",     "set-network",
            "upgrade", "assign", "set-time", "set-password"};
        if (o.command.empty()) {
            return Fail("no command given");
        }
        if (commands.count(o.command) == 0) {
            return Fail("unknown command '" + o.command + "'");
        }
        if (m_csv && o.command != "search") {
            return Fail("--csv is for search only");
        }
        if (o.protocolGiven && o.command != "search") {
            // Of the nine commands, search has been let through above and only assign is absent
            // from this set, so it is the one refused.
            static const std::set<std::string> either = {
                "info", "restore", "restart", "set-network", "upgrade", "set-time", "set-password"};
            if (either.count(o.command) == 0) {
                return Fail("--protocol is not for " + o.command);
            }
            if (o.protocol == SearchProtocol::All) {
                return Fail("--protocol all is for search only; name native or onvif");
            }
            // A protocol was named and it is not "all", so from here on it is native or onvif. The
            // two rules that follow concern only ONVIF.
            if (o.Onvif() && o.broadcastMac) {
                return Fail("set-network --broadcast is for native devices");
            }
            if (o.Onvif() && o.change.dataPort) {
                return Fail("an ONVIF device has no data port; --http-port is its port");
            }
        }
        if (o.ntpServer && o.command != "set-time") {
            return Fail("--ntp is for set-time only");
        }
        // Once past this rule, a model option can only belong to an upgrade; the next block relies
        // on it.
        if ((o.model || o.yesAnyModel) && o.command != "upgrade") {
            return Fail("--model and --yes-any-model are for upgrade only");
        }
        // An ONVIF upgrade needs exactly one of the two options: both together are refused, and so
        // is neither.
        if (o.command == "upgrade" && o.Onvif()) {
            // An ONVIF image names no device kind: the user names the model.
            if (o.model && o.yesAnyModel) {
                return Fail("name either --model or --yes-any-model");
            }
            if (!o.model && !o.yesAnyModel) {
                return Fail("an ONVIF image names no model: name it with --model MODEL, or "
                            "--yes-any-model for devices all of one model");
            }
        } else if (o.model || o.yesAnyModel) {
            // Only a native upgrade gets here, since other commands were refused above.
            return Fail("--model and --yes-any-model are for ONVIF devices (--protocol onvif)");
        }
        if (o.command == "set-password" && !o.passwordStdin) {
            return Fail("set-password reads the new password and then the current one from "
                        "standard input: give --password-stdin");
        }
        if (o.command == "search") {
            if (!o.site.empty()) {
                return Fail("--site is not for search");
            }
            // The usual form of a last rule in this method: true when it holds, otherwise the
            // error is set and false returned.
            return o.devices.empty() || Fail("search takes no device address");
        }
        if (o.command == "assign") {
            if (!o.site.empty()) {
                return Fail("--site is not for assign");
            }
            // assign shares mask and gateway with the change values of set-network; only the
            // address has an option of its own, because it is the start of a range and not one
            // device's address.
            if (!o.firstAddress || !o.change.mask || !o.change.gateway) {
                return Fail("assign needs --first, --mask and --gateway");
            }
            if (o.change.ip) {
                return Fail("assign takes --first, not --ip");
            }
            // Parsed only to be tested; the options keep the text. A mask of 24 ones and then 8
            // zeros passes, while one with a further one after a zero does not.
            std::optional<uint32_t> mask = discovery::ParseAddress(*o.change.mask);
            if (!mask || !discovery::IsUsableMask(*mask)) {
                return Fail("--mask must be a run of ones followed by zeros, not " +
                            *o.change.mask);
            }
            return !o.macs.empty() || Fail("assign needs at least one MAC address");
        }
        // An ONVIF set-network waits for the device to come back, so it is the one command besides
        // assign that may take --wait.
        const bool onvifReturn = o.command == "set-network" && o.Onvif();
        if (o.dryRun || o.firstAddress || (o.waitSeconds && !onvifReturn)) {
            return Fail("--first, --wait and --dry-run are for assign only");
        }
        // With a site, no address means every device of the site.
        const bool site = !o.site.empty();
        if (o.command == "set-network") {
            // Without a single new value there would be nothing to write, so this is refused
            // before a login or a search.
            if (o.change.Empty()) {
                return Fail("set-network needs at least one of --ip, --mask, --gateway, --dns, "
                            "--data-port, --http-port");
            }
            // The MAC names the device here, so this form returns before the rules that count
            // addresses.
            if (o.broadcastMac) {
                if (site) {
                    return Fail("--site is not for set-network --broadcast");
                }
                return o.devices.empty() || Fail("set-network --broadcast takes no device address");
            }
            if (site && o.devices.empty()) {
                // One address for every device would be a clash on the LAN.
                return !o.change.ip || Fail("set-network --ip changes one device; name its address");
            }
            // A site does not lift this rule: once addresses are typed, there must be exactly one.
            return o.devices.size() == 1 || Fail("set-network needs one device address");
        }
        // The remaining commands take one or more addresses, or a site that supplies them.
        if (o.devices.empty() && !site) {
            return Fail(o.command + " needs at least one device address");
        }
        if (o.command == "restore" && !o.yes) {
            return Fail("restore erases each device's configuration; confirm with --yes");
        }
        if (o.command == "upgrade" && o.firmware.empty()) {
            return Fail("upgrade needs --file FILE");
        }
        return true;
    }

private:
    ParseResult& m_result;
    CliOptions& m_options;
    bool m_csv = false;
};

}  // namespace

// The loop ends at the first error, so the methods' return values are not needed. The Parser
// writes straight into `result`, which is returned with either an error or options that passed
// Check.
ParseResult ParseCommandLine(const std::vector<std::string>& args) {
    ParseResult result;
    Parser parser(result);
    bool optionsEnd = false;
    for (size_t i = 0; i < args.size() && result.error.empty(); ++i) {
        const std::string& arg = args[i];
        // An empty argument and a lone "-" are shorter than two characters and count as bare
        // arguments, as does everything after "--".
        if (optionsEnd || arg.size() < 2 || arg[0] != '-') {
            parser.Argument(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnd = true;
            continue;
        }
        size_t equals = arg.find('=');
        // Cut at the first equals sign, so "--file=a=b" gives the name --file and the value a=b.
        // Without one, find returns npos and substr takes the whole argument.
        std::string name = arg.substr(0, equals);
        if (!TakesValue(name)) {
            // Passes the whole argument and not the name, so a value attached to a flag is noticed
            // instead of dropped.
            parser.Flag(arg);
        } else if (equals != std::string::npos) {
            parser.Option(name, arg.substr(equals + 1));
        } else if (i + 1 < args.size()) {
            // The next argument is the value whatever it looks like: "--user --json" sets the user
            // to "--json". The increment keeps the loop from reading it a second time.
            parser.Option(name, args[++i]);
        } else {
            parser.Fail(name + " needs a value");
        }
    }
    // After an error the options are incomplete, and judging them would say nothing useful.
    if (result.error.empty()) {
        parser.Check();
    }
    return result;
}

const char* UsageText() {
    // A raw string, printed with its line breaks and columns as they stand here. The defaults in
    // it are typed by hand and must follow the code; the 120 seconds of set-network, for one, are
    // RETURN_WAIT_SECONDS in cli/onvif_devices.cpp.
    return R"(usage: lan-trevisk-cli COMMAND [OPTIONS] [ADDRESS...]

Commands:
  search [--idle SECONDS] [--json|--csv] [--protocol native|onvif|all]
                                            find devices on the LAN: native ones by
                                            broadcast, ONVIF ones by WS-Discovery
  info ADDRESS...                           a device's details and network values
  restore --yes ADDRESS...                  factory configuration (erases settings)
  restart ADDRESS...                        restart without touching the settings
  info|restore|restart|set-network --protocol onvif ...
                                            the same for ONVIF devices
  set-network ADDRESS [CHANGES]             new network values through the login
  set-network --broadcast MAC [CHANGES]     the same for a device known from a search
  upgrade --file FILE ADDRESS...            firmware upgrade, one progress line each
  upgrade --protocol onvif --file FILE --model MODEL|--yes-any-model ADDRESS...
                                            the same for ONVIF devices of that model
  set-time [--ntp A] ADDRESS...             the device's clock to this PC's UTC time,
                                            read back (ONVIF devices)
  set-password --password-stdin ADDRESS...  a new password for the login's user, the
                                            new one on the first line of standard
                                            input, the current one on the second;
                                            checked by a login (ONVIF devices)
  assign --first A --mask A --gateway A [--dns A] [--data-port P] [--http-port P]
         [--dry-run] [--wait SECONDS] MAC...
                                            new addresses for devices known from a
                                            search, by broadcast, from A onwards
                                            (skipping addresses in use), then a
                                            search to confirm each

With --site FILE the device commands take the devices' data ports, login
names and passwords (from the secret store) from that site file; without an
ADDRESS they work on every device of the site.

With --protocol onvif, info, restore, restart and set-network work on ONVIF
devices: ADDRESS is IP or IP:PORT with the HTTP port of the device service
(80 by default; a site's devices give theirs). set-network then waits up to
--wait seconds (default 120) until the device answers at its new address,
and fails when it comes back at its old one.

An ONVIF upgrade sends the file only to devices of --model MODEL (as their
login tells it); --yes-any-model takes any model, as long as every device of
the run is of the same one. Native devices have no clock or password
operation: set-time and set-password report them unsupported.

ADDRESS is IP or IP:PORT (the data port of the login, 5000 by default).
CHANGES: --ip A --mask A --gateway A --dns A --data-port P --http-port P;
values not given stay as the device has them.
assign prints the plan and stops with --dry-run; otherwise it waits --wait
seconds (default 20) for the devices' reboot and searches again; a device not
found at its new address is "Not confirmed" (exit status 1).

Options:
  --user NAME            login name (default admin)
  --password-stdin       read the password from the first line of standard input
                         (set-password: the second);
                         otherwise LAN_TREVISK_PASSWORD holds it (default empty)
  --site FILE            the devices and logins of a site file (never written)
  --json                 one JSON document on standard output
  --jobs N               devices worked on at once (default 64); a device that
                         waits to come back after its upgrade does not count
  --timeout SECONDS      wait for each login try (default 5)
  --return-timeout S     wait for a recorder's return after its upgrade (default 600)
  --idle SECONDS         search ends after this long without a reply (default 6)
  --version, --help

Exit status: 0 every device succeeded, 1 one failed, 2 wrong usage, 130 interrupted.
)";
}

// Makes a key for comparing MACs, not for showing them: letters go to upper case and dashes become
// colons, so "ab-0c" and "AB:0c" both give "AB:0C". Nothing is added or removed, so a MAC typed
// without separators has a different key.
std::string MacKey(std::string_view mac) {
    std::string key(mac);
    for (char& c : key) {
        // The cast to unsigned char is needed because toupper is undefined for negative values,
        // which a plain char may hold.
        c = c == '-' ? ':' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return key;
}

}  // namespace lt::cli
