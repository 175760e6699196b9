/*
 * Answers configuration requests for an emulated camera or recorder. Each answer first checks that
 * the command suits the kind of device, then, where they apply, the open bracket and the block
 * size, and touches the device's settings only after that. Recorder reads, writes and restores
 * need AnswerEnterConfig first on the same connection, because they look at the depth it raises.
 * Changes that need a restart only announce it in the reply, and recorder writes also leave
 * restartPending set for AnswerExitConfig to find.
 */
#include "devsim/config_requests.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "devsim/device.h"
#include "devsim/network_blocks.h"
#include "sdk/protocol/config_commands.h"

namespace lt::devsim {

using namespace lt::protocol;

namespace {

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

// Makes the log text of a request: command 31 with an empty block gives "SetIPCConfig 0x1F size
// 0". It is built before the checks, so a refused request carries its text too.
std::string Described(const char* call, uint32_t command, size_t size) {
    return std::string(call) + " " + Hex(command) + " size " + std::to_string(size);
}

ConfigReply WithStatus(ConfigReply reply, uint16_t status) {
    reply.status = status;
    return reply;
}

template <size_t N>
std::vector<uint8_t> Bytes(const std::array<uint8_t, N>& block) {
    return std::vector<uint8_t>(block.begin(), block.end());
}

}  // namespace

ConfigReply AnswerIpcGet(Device& device, ConfigBracket&, const IpcGetConfig& request) {
    ConfigReply reply;
    reply.operation = Described("GetIPCConfig", request.command, request.size);
    if (device.IsRecorder() || request.command != IPC_GET_NETWORK) {
        return WithStatus(std::move(reply), ST_UNKNOWN_COMMAND);
    }
    // The requested size is a minimum here: a larger one is accepted and the payload is still just
    // the block. Writes, in contrast, need the exact size.
    if (request.size < IPC_NETWORK_BLOCK_SIZE) {
        return WithStatus(std::move(reply), ST_BAD_SIZE);
    }
    reply.payload = Bytes(BuildIpcBlock(device.content, device.Settings()));
    return reply;
}

ConfigReply AnswerIpcSet(Device& device, ConfigBracket&, const IpcSetConfig& request) {
    size_t size = request.data.size();
    ConfigReply reply;
    reply.operation = Described("SetIPCConfig", request.command, size);
    if (device.IsRecorder()) {
        return WithStatus(std::move(reply), ST_UNKNOWN_COMMAND);
    }
    switch (request.command) {
        case IPC_SET_NETWORK: {
            if (size != IPC_NETWORK_BLOCK_SIZE) {
                return WithStatus(std::move(reply), ST_BAD_SIZE);
            }
            std::optional<NetworkSettings> settings =
                ApplyIpcBlock(request.data.data(), size, device.content);
            // A block that gives no settings ends here, before TakeSettings and before a restart
            // is announced.
            if (!settings) {
                return WithStatus(std::move(reply), ST_REFUSED);
            }
            device.TakeSettings(*settings);
            break;
        }
        case IPC_REBOOT:
        case IPC_RESTORE_DEFAULTS:
            // Both commands carry no data, so even one byte is refused, and that before
            // RestoreFactory can change anything.
            if (size != 0) {
                return WithStatus(std::move(reply), ST_BAD_SIZE);
            }
            if (request.command == IPC_RESTORE_DEFAULTS) {
                device.RestoreFactory();
            }
            break;
        default:
            return WithStatus(std::move(reply), ST_UNKNOWN_COMMAND);
    }
    // Reached only by commands that succeeded; the refusals above return with restartAfterMs still
    // 0.
    reply.restartAfterMs = RESTART_AFTER_REPLY_MS;
    return reply;
}

ConfigReply AnswerDvrGet(Device& device, ConfigBracket& bracket, const DvrGetConfig& request) {
    ConfigReply reply;
    reply.operation = Described("GetDVRConfig", request.command, request.size);
    if (!device.IsRecorder()) {
        return WithStatus(std::move(reply), ST_UNKNOWN_COMMAND);
    }
    // Checked before the command is looked at, so outside a bracket even an unknown command gets
    // ST_NOT_IN_CONFIG.
    if (bracket.depth == 0) {
        return WithStatus(std::move(reply), ST_NOT_IN_CONFIG);
    }
    NetworkSettings settings = device.Settings();
    if (request.command == DVR_GET_NETWORK_PORTS) {
        if (request.size < DVR_PORT_REPLY_SIZE) {
            return WithStatus(std::move(reply), ST_BAD_SIZE);
        }
        reply.payload = Bytes(BuildPortReply(device.content, settings));
        return reply;
    }
    if (request.command == DVR_GET_NETWORK_ADDRESS) {
        if (request.size < DVR_ADDRESS_REPLY_SIZE) {
            return WithStatus(std::move(reply), ST_BAD_SIZE);
        }
        reply.payload = Bytes(BuildAddressReply(device.content, settings));
        return reply;
    }
    return WithStatus(std::move(reply), ST_UNKNOWN_COMMAND);
}

ConfigReply AnswerDvrSet(Device& device, ConfigBracket& bracket, const DvrSetConfig& request) {
    size_t size = request.data.size();
    ConfigReply reply;
    reply.operation = Described("SetDVRConfig", request.command, size);
    if (!device.IsRecorder() || request.command != DVR_SET_NETWORK) {
        return WithStatus(std::move(reply), ST_UNKNOWN_COMMAND);
    }
    if (bracket.depth == 0) {
        return WithStatus(std::move(reply), ST_NOT_IN_CONFIG);
    }
    if (size != DVR_WRITE_BLOCK_SIZE) {
        return WithStatus(std::move(reply), ST_BAD_SIZE);
    }
    std::optional<NetworkSettings> settings =
        ApplyRecorderBlock(request.data.data(), size, device.content);
    if (!settings) {
        return WithStatus(std::move(reply), ST_REFUSED);
    }
    device.TakeSettings(*settings);
    // Two delays work together: this reply announces a restart after 1000 ms, and an
    // AnswerExitConfig that finds the flag set announces one after 100 ms. A client that never
    // closes its bracket therefore still gets a restart announced.
    device.restartPending = true;
    reply.restartAfterMs = RESTART_AFTER_BRACKET_MS;
    return reply;
}

ConfigReply AnswerEnterConfig(Device& device, ConfigBracket& bracket) {
    if (!device.IsRecorder()) {
        // The reply is made from an empty one, so unlike the refusals of the get and set requests
        // it has no operation text for the log.
        return WithStatus({}, ST_UNKNOWN_COMMAND);
    }
    // Brackets nest by counting: two enters and one exit leave the depth at 1, and reads and
    // writes are still answered.
    ++bracket.depth;
    return ConfigReply{ST_OK, {}, "EnterDVRConfig", 0};
}

ConfigReply AnswerExitConfig(Device& device, ConfigBracket& bracket) {
    if (!device.IsRecorder()) {
        return WithStatus({}, ST_UNKNOWN_COMMAND);
    }
    // An exit without an enter keeps the depth at 0. A negative depth would pass the `depth == 0`
    // checks as if a bracket were open, and the next enter would not open one.
    bracket.depth = std::max(0, bracket.depth - 1);
    // A change made inside the bracket restarts the recorder as it closes.
    return ConfigReply{
        ST_OK, {}, "ExitDVRConfig", device.restartPending ? RESTART_AFTER_REPLY_MS : 0};
}

ConfigReply AnswerRestore(Device& device, ConfigBracket& bracket) {
    if (!device.IsRecorder()) {
        return WithStatus({}, ST_UNKNOWN_COMMAND);
    }
    ConfigReply reply{ST_OK, {}, "RestoreConfig", 0};
    // Tested before RestoreFactory, so a restore outside a bracket leaves the device as it was.
    if (bracket.depth == 0) {
        return WithStatus(std::move(reply), ST_NOT_IN_CONFIG);
    }
    device.RestoreFactory();
    device.restartPending = true;
    reply.restartAfterMs = RESTART_AFTER_BRACKET_MS;
    return reply;
}

ConfigReply AnswerReboot(Device& device, ConfigBracket&) {
    if (!device.IsRecorder()) {
        return WithStatus({}, ST_UNKNOWN_COMMAND);
    }
    // Needs no bracket and changes no settings; the announced restart is its whole effect.
    return ConfigReply{ST_OK, {}, "RebootDVR", RESTART_AFTER_REPLY_MS};
}

}  // namespace lt::devsim
