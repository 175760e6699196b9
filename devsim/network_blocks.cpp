/*
 * Converts between a device's network settings and the byte blocks that carry them.
 * MakeBlockContent supplies the initial bytes; the Build functions copy them and lay the current
 * settings over the network fields. The Apply functions go the other way: they decode a written
 * block, check it with Acceptable, and only then replace the stored bytes. The caller has to keep
 * the returned settings, since the next Build call takes them as an argument.
 */
#include "devsim/network_blocks.h"

#include <arpa/inet.h>

#include <cstring>

#include "devsim/filler.h"

namespace lt::devsim {

namespace {

void PutText(uint8_t* at, const std::string& text) {
    std::memset(at, 0, IPC_TEXT_WIDTH);
    std::memcpy(at, text.data(), text.size() < IPC_TEXT_WIDTH ? text.size() : IPC_TEXT_WIDTH - 1);
}

// The text of a 16-byte field, read up to its first NUL and never past it.
std::string GetText(const uint8_t* at) {
    size_t length = 0;
    while (length < IPC_TEXT_WIDTH && at[length] != 0) {
        ++length;
    }
    return std::string(reinterpret_cast<const char*>(at), length);
}

// Ports are stored low byte first whatever the host's byte order: 8000 is 0x1F40 and becomes 40
// 1F.
void PutU16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

uint16_t GetU16(const uint8_t* at) {
    return static_cast<uint16_t>(at[0] | (at[1] << 8));
}

void PutU32(uint8_t* at, uint32_t value) {
    std::memcpy(at, &value, 4);
}

uint32_t GetU32(const uint8_t* at) {
    uint32_t value;
    std::memcpy(&value, at, 4);
    return value;
}

bool Acceptable(const NetworkSettings& s) {
    return IsCanonicalAddress(s.ip) && AddressValue(s.ip) != 0 && IsCanonicalAddress(s.mask) &&
           IsCanonicalAddress(s.gateway) && IsCanonicalAddress(s.dns) && s.dataPort != 0 &&
           s.httpPort != 0;
}

}  // namespace

BlockContent MakeBlockContent(uint64_t seed) {
    BlockContent content;
    // The constant separates this byte sequence from that of a Filler given the plain seed.
    Filler filler(seed ^ 0x626C6F636B73ull);
    // All arrays draw from one generator, so the order and sizes of these calls decide the
    // content; changing either gives the later arrays other bytes for the same seed.
    filler.Fill(content.ipc.data(), content.ipc.size());
    filler.Fill(content.portHeader.data(), content.portHeader.size());
    filler.Fill(content.portItem.data(), content.portItem.size());
    filler.Fill(content.addressHeader.data(), content.addressHeader.size());
    filler.Fill(content.addressItem.data(), content.addressItem.size());
    return content;
}

bool IsCanonicalAddress(const std::string& text) {
    in_addr address{};
    if (text.size() >= INET_ADDRSTRLEN || inet_pton(AF_INET, text.c_str(), &address) != 1) {
        return false;
    }
    char back[INET_ADDRSTRLEN];
    // Converting back and comparing accepts just the one spelling that inet_ntop produces. The
    // comparison covers the whole string, so text hidden behind an embedded NUL, which inet_pton
    // does not see, is refused too.
    return inet_ntop(AF_INET, &address, back, sizeof back) != nullptr && text == back;
}

uint32_t AddressValue(const std::string& text) {
    in_addr address{};
    if (inet_pton(AF_INET, text.c_str(), &address) != 1) {
        return 0;
    }
    uint32_t value;
    std::memcpy(&value, &address, 4);
    return value;
}

std::string AddressText(uint32_t value) {
    in_addr address;
    std::memcpy(&address, &value, 4);
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

std::array<uint8_t, IPC_NETWORK_BLOCK_SIZE> BuildIpcBlock(const BlockContent& content,
                                                          const NetworkSettings& settings) {
    // Starts from the stored block, since the settings cover only some of its bytes; old network
    // fields in the copy are overwritten below.
    std::array<uint8_t, IPC_NETWORK_BLOCK_SIZE> block = content.ipc;
    PutText(&block[IPC_IP_OFFSET], settings.ip);
    PutText(&block[IPC_MASK_OFFSET], settings.mask);
    PutText(&block[IPC_GATEWAY_OFFSET], settings.gateway);
    PutText(&block[IPC_DNS_OFFSET], settings.dns);
    PutU16(&block[IPC_DATA_PORT_OFFSET], settings.dataPort);
    PutU16(&block[IPC_HTTP_PORT_OFFSET], settings.httpPort);
    return block;
}

std::array<uint8_t, DVR_PORT_REPLY_SIZE> BuildPortReply(const BlockContent& content,
                                                        const NetworkSettings& settings) {
    std::array<uint8_t, DVR_PORT_REPLY_SIZE> reply{};
    std::memcpy(reply.data(), content.portHeader.data(), DVR_REPLY_HEADER_SIZE);
    // The item follows the header directly. Its stored bytes must be copied before the ports are
    // set, or the copy would undo them.
    uint8_t* item = reply.data() + DVR_REPLY_HEADER_SIZE;
    std::memcpy(item, content.portItem.data(), DVR_PORT_ITEM_SIZE);
    PutU16(item + DVR_PORT_HTTP_OFFSET, settings.httpPort);
    PutU16(item + DVR_PORT_DATA_OFFSET, settings.dataPort);
    return reply;
}

std::array<uint8_t, DVR_ADDRESS_REPLY_SIZE> BuildAddressReply(const BlockContent& content,
                                                              const NetworkSettings& settings) {
    std::array<uint8_t, DVR_ADDRESS_REPLY_SIZE> reply{};
    std::memcpy(reply.data(), content.addressHeader.data(), DVR_REPLY_HEADER_SIZE);
    uint8_t* item = reply.data() + DVR_REPLY_HEADER_SIZE;
    std::memcpy(item, content.addressItem.data(), DVR_ADDRESS_ITEM_SIZE);
    // An address text that does not parse is sent as 0.0.0.0.
    PutU32(item + DVR_ADDRESS_IP_OFFSET, AddressValue(settings.ip));
    PutU32(item + DVR_ADDRESS_MASK_OFFSET, AddressValue(settings.mask));
    PutU32(item + DVR_ADDRESS_GATEWAY_OFFSET, AddressValue(settings.gateway));
    PutU32(item + DVR_ADDRESS_DNS_OFFSET, AddressValue(settings.dns));
    return reply;
}

std::optional<NetworkSettings> ApplyIpcBlock(const uint8_t* block, size_t size,
                                             BlockContent& content) {
    // The size must match exactly, so every fixed offset below lies inside the block.
    if (block == nullptr || size != IPC_NETWORK_BLOCK_SIZE) {
        return std::nullopt;
    }
    NetworkSettings settings;
    settings.ip = GetText(block + IPC_IP_OFFSET);
    settings.mask = GetText(block + IPC_MASK_OFFSET);
    settings.gateway = GetText(block + IPC_GATEWAY_OFFSET);
    settings.dns = GetText(block + IPC_DNS_OFFSET);
    settings.dataPort = GetU16(block + IPC_DATA_PORT_OFFSET);
    settings.httpPort = GetU16(block + IPC_HTTP_PORT_OFFSET);
    if (!Acceptable(settings)) {
        return std::nullopt;
    }
    // Reached only after the check, so a refused block changes nothing. The network fields are
    // copied along with the rest, which is harmless because BuildIpcBlock replaces them.
    std::memcpy(content.ipc.data(), block, IPC_NETWORK_BLOCK_SIZE);
    return settings;
}

std::optional<NetworkSettings> ApplyRecorderBlock(const uint8_t* block, size_t size,
                                                  BlockContent& content) {
    if (block == nullptr || size != DVR_WRITE_BLOCK_SIZE) {
        return std::nullopt;
    }
    // The written block holds the port item and then the address item, with no reply headers; the
    // headers in content keep their earlier bytes.
    const uint8_t* port = block;
    const uint8_t* address = block + DVR_PORT_ITEM_SIZE;
    NetworkSettings settings;
    settings.httpPort = GetU16(port + DVR_PORT_HTTP_OFFSET);
    settings.dataPort = GetU16(port + DVR_PORT_DATA_OFFSET);
    settings.ip = AddressText(GetU32(address + DVR_ADDRESS_IP_OFFSET));
    settings.mask = AddressText(GetU32(address + DVR_ADDRESS_MASK_OFFSET));
    settings.gateway = AddressText(GetU32(address + DVR_ADDRESS_GATEWAY_OFFSET));
    settings.dns = AddressText(GetU32(address + DVR_ADDRESS_DNS_OFFSET));
    // AddressText yields canonical quads, so for this block only a zero ip or a zero port can
    // cause a refusal.
    if (!Acceptable(settings)) {
        return std::nullopt;
    }
    std::memcpy(content.portItem.data(), port, DVR_PORT_ITEM_SIZE);
    std::memcpy(content.addressItem.data(), address, DVR_ADDRESS_ITEM_SIZE);
    return settings;
}

}  // namespace lt::devsim
