#pragma once

// How a device answers the configuration requests of a control connection:
// each is a function from the device (and the connection's recorder bracket)
// and the decoded request to the reply. The answer may change the device's
// state; sending the reply and the restart it announces is the caller's.

#include <cstdint>
#include <string>
#include <vector>

#include "sdk/protocol/messages.h"

namespace lt::devsim {

struct Device;

// Time from a reply to the restart it announces, so the reply gets out.
constexpr uint32_t RESTART_AFTER_REPLY_MS = 100;
// A restart waiting for the end of a recorder bracket goes at the latest then.
constexpr uint32_t RESTART_AFTER_BRACKET_MS = 1000;

// A recorder's Enter/Exit configuration bracket on one connection.
struct ConfigBracket {
    int depth = 0;
};

struct ConfigReply {
    uint16_t status = protocol::ST_OK;
    std::vector<uint8_t> payload;
    std::string operation;        // for the device's log; empty for none
    uint32_t restartAfterMs = 0;  // 0: no restart
};

ConfigReply AnswerIpcGet(Device& device, ConfigBracket& bracket,
                         const protocol::IpcGetConfig& request);
ConfigReply AnswerIpcSet(Device& device, ConfigBracket& bracket,
                         const protocol::IpcSetConfig& request);
ConfigReply AnswerDvrGet(Device& device, ConfigBracket& bracket,
                         const protocol::DvrGetConfig& request);
ConfigReply AnswerDvrSet(Device& device, ConfigBracket& bracket,
                         const protocol::DvrSetConfig& request);
// The recorder's bracket and the recorder commands that carry no block.
ConfigReply AnswerEnterConfig(Device& device, ConfigBracket& bracket);
ConfigReply AnswerExitConfig(Device& device, ConfigBracket& bracket);
ConfigReply AnswerRestore(Device& device, ConfigBracket& bracket);
ConfigReply AnswerReboot(Device& device, ConfigBracket& bracket);

}  // namespace lt::devsim
