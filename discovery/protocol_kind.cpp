#include "discovery/protocol_kind.h"

#include <cctype>

namespace lt::discovery {

namespace {

bool SameLetters(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) {
        return false;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != lower[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

const char* ProtocolName(ProtocolKind protocol) {
    return protocol == ProtocolKind::Onvif ? "onvif" : "native";
}

std::optional<ProtocolKind> ProtocolFromName(std::string_view name) {
    for (ProtocolKind protocol : {ProtocolKind::Native, ProtocolKind::Onvif}) {
        if (SameLetters(name, ProtocolName(protocol))) {
            return protocol;
        }
    }
    return std::nullopt;
}

}  // namespace lt::discovery
