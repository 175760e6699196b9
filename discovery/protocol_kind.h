#pragma once

#include <optional>
#include <string_view>

namespace lt::discovery {

// Which protocol a listed device is reached by: the makers' own (the LAN
// search and the device SDK) or ONVIF. Sites, exports and the activity log
// keep it by name, so the names never change.
enum class ProtocolKind { Native, Onvif };

// "native" or "onvif".
const char* ProtocolName(ProtocolKind protocol);
// The protocol a name stands for, in any letter case; nullopt for any
// other text (an empty one too: whoever reads a file decides what a
// missing name means).
std::optional<ProtocolKind> ProtocolFromName(std::string_view name);

}  // namespace lt::discovery
