/*
 * Translates between discovery datagrams and the emulator's types. ParseDiscoveryRequest sorts
 * incoming bytes by command and exact size, SettingsFromRecord then checks the values of a change,
 * and BuildSearchReply makes the answer to a search. Parsing does not judge the record's contents,
 * so a change must pass SettingsFromRecord before it is used.
 */
#include "devsim/discovery_frames.h"

#include <cstring>
#include <string>

using lt::discovery::FieldText;
using lt::discovery::NETWORK_CHANGE_SIZE;
using lt::discovery::SEARCH_REQUEST_SIZE;

namespace lt::devsim {

std::optional<DiscoveryRequest> ParseDiscoveryRequest(const uint8_t* data, size_t size) {
    if (data == nullptr || size < sizeof(FrameHeader)) {
        return std::nullopt;
    }
    FrameHeader header;
    // Copied rather than cast, since the datagram need not be aligned for a FrameHeader; the size
    // check above keeps the read inside the data.
    std::memcpy(&header, data, sizeof header);
    DiscoveryRequest request;
    request.command = header.command;
    if (header.command == CMD_SEARCH && size == SEARCH_REQUEST_SIZE) {
        return request;
    }
    if (header.command == CMD_SET_NETWORK && size == NETWORK_CHANGE_SIZE) {
        std::memcpy(&request.record, data + sizeof header, sizeof request.record);
        return request;
    }
    return std::nullopt;
}

std::array<uint8_t, SEARCH_REPLY_SIZE> BuildSearchReply(const DeviceRecord& record) {
    std::array<uint8_t, SEARCH_REPLY_SIZE> reply{};
    FrameHeader header{};
    header.command = CMD_SEARCH;
    header.length = sizeof(DeviceRecord);
    std::memcpy(reply.data(), &header, sizeof header);
    std::memcpy(reply.data() + sizeof header, &record, sizeof record);
    return reply;
}

std::optional<NetworkSettings> SettingsFromRecord(const DeviceRecord& record) {
    NetworkSettings settings;
    settings.ip = std::string(FieldText(record.ip));
    settings.mask = std::string(FieldText(record.subMask));
    settings.gateway = std::string(FieldText(record.gateway));
    settings.dns = std::string(FieldText(record.dnsServer));
    // Tested before the cast to 16 bits, which would turn 65537 into port 1.
    if (record.dataPort == 0 || record.dataPort > 0xFFFF || record.httpPort == 0) {
        return std::nullopt;
    }
    settings.dataPort = static_cast<uint16_t>(record.dataPort);
    settings.httpPort = record.httpPort;
    // Only the ip is also tested for zero; mask, gateway and dns just have to be canonical.
    if (!IsCanonicalAddress(settings.ip) || AddressValue(settings.ip) == 0 ||
        !IsCanonicalAddress(settings.mask) || !IsCanonicalAddress(settings.gateway) ||
        !IsCanonicalAddress(settings.dns)) {
        return std::nullopt;
    }
    return settings;
}

}  // namespace lt::devsim
