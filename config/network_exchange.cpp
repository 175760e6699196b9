/*
 * Translates between NetworkParams and the two forms in which devices hold their settings: one
 * block of texts for cameras, and a port and an address section with numeric addresses for
 * recorders. A write first reads the current settings, changes only the network fields and sends
 * everything back. It then updates the cache and the record, tells the listener and clears
 * m_online, in that order.
 */
#include "config/network_exchange.h"

#include <cstring>

#include "discovery/address_text.h"
#include "discovery/device_kind.h"
#include "sdk/net_sdk.h"
#include "sdk/protocol/network_blocks.h"

using lt::discovery::IsRecorderKind;

namespace {

constexpr int32_t ALL_CHANNELS = -1;

// A 16-byte text block, moved whole; the copy always ends in a NUL so that
// nothing downstream reads past it, even when the device filled all 16.
void CopyTextBlock(char (&to)[16], const char (&from)[16]) {
    std::memcpy(to, from, sizeof(to));
    to[sizeof(to) - 1] = '\0';
}

// The buffer is one byte longer and zeroed, so text that fills all 16 bytes is still terminated
// when it is parsed, without losing a character.
uint32_t AddressValue(const char (&text)[16]) {
    char terminated[sizeof(text) + 1] = {};
    std::memcpy(terminated, text, sizeof(text));
    return TextToIpv4(terminated);
}

void CopyAddressText(char (&to)[16], uint32_t value) {
    std::array<char, 16> text = Ipv4ToText(value);
    std::memcpy(to, text.data(), sizeof(to));
}

bool ReadIpcBlock(int32_t login, IpcNetworkConfig& block) {
    // Zeroed first, so a short answer leaves zeros and not leftover bytes in the block.
    block = IpcNetworkConfig{};
    return NET_SDK_GetIPCConfig(login, IPC_GET_NETWORK, &block, sizeof(block)) != 0;
}

// Both recorder items, inside an Enter/Exit bracket the caller holds.
bool ReadRecorderItems(int32_t login, DvrPortSection& ports, DvrAddressSection& address) {
    uint32_t returned = 0;
    DvrReadReply<DvrPortSection> portReply{};
    if (NET_SDK_GetDVRConfig(login, DVR_GET_NETWORK_PORTS, ALL_CHANNELS, &portReply,
                             sizeof(portReply), &returned, 0) == 0) {
        return false;
    }
    DvrReadReply<DvrAddressSection> addressReply{};
    if (NET_SDK_GetDVRConfig(login, DVR_GET_NETWORK_ADDRESS, ALL_CHANNELS, &addressReply,
                             sizeof(addressReply), &returned, 0) == 0) {
        return false;
    }
    // The outputs are set only after both reads have succeeded, so a failure leaves the caller's
    // sections untouched.
    ports = portReply.item;
    address = addressReply.item;
    return true;
}

// The updates after a write that come before m_online is cleared: the cache,
// the login address in the record, then the listener.
void TakeNewAddress(CUpgradeDevice* connection, const NetworkParams& params) {
    connection->m_netParams = params;
    {
        // The record is shared with the device's threads, so its fields change together under the
        // lock. The braces release it before the listener is called, which may want to read the
        // record itself.
        auto lock = connection->LockFields();
        std::memcpy(connection->m_record.ip, params.ip, sizeof(params.ip));
        connection->m_record.dataPort = params.dataPort;
        connection->m_record.httpPort = params.httpPort;
    }
    if (connection->m_listener != nullptr) {
        connection->m_listener->OnNetworkChanged(connection);
    }
}

}  // namespace

// The result points into the connection, so it lives no longer than that object and the next read
// or write changes it. A failed read leaves the old cache in place.
NetworkParams* ReadNetworkParams(CUpgradeDevice* connection) {
    std::optional<NetworkParams> read =
        ReadNetworkParams(connection->m_loginHandle.load(), connection->RecordCopy());
    if (!read) {
        return nullptr;
    }
    connection->m_netParams = *read;
    return &connection->m_netParams;
}

std::optional<NetworkParams> ReadNetworkParams(int32_t login, const DeviceRecord& record) {
    if (login <= 0) {
        return std::nullopt;
    }
    NetworkParams params{};
    if (record.devType == DEV_TYPE_IPC) {
        IpcNetworkConfig block;
        if (!ReadIpcBlock(login, block)) {
            return std::nullopt;
        }
        params.httpPort = block.httpPort;
        params.dataPort = block.dataPort;
        CopyTextBlock(params.ip, block.ip);
        CopyTextBlock(params.subMask, block.subMask);
        CopyTextBlock(params.gateway, block.gateway);
        CopyTextBlock(params.dnsServer, block.dnsServer);
        return params;
    }
    if (!IsRecorderKind(record.devType)) {
        return std::nullopt;
    }
    // The bracket is closed before the result is looked at, so a failed read does not leave it
    // open.
    NET_SDK_EnterDVRConfig(login);
    DvrPortSection ports;
    DvrAddressSection address;
    bool read = ReadRecorderItems(login, ports, address);
    NET_SDK_ExitDVRConfig(login);
    if (!read) {
        return std::nullopt;
    }
    params.httpPort = ports.httpPort;
    params.dataPort = ports.dataPort;
    // A recorder's own idea of its address is not shown: the address it is
    // reached at is.
    CopyTextBlock(params.ip, record.ip);
    // A recorder sends these three as 32-bit values, so they are turned into text to match the
    // camera's form.
    CopyAddressText(params.subMask, address.subMask);
    CopyAddressText(params.gateway, address.gateway);
    CopyAddressText(params.dnsServer, address.dnsServer);
    return params;
}

// Returns true once a write has been sent, not once the device has accepted it. The login handle
// is read once, so all calls of one write use the same login.
bool WriteNetworkParams(CUpgradeDevice* connection, const NetworkParams& params) {
    int32_t login = connection->m_loginHandle.load();
    if (login <= 0) {
        return false;
    }
    uint32_t kind = connection->RecordCopy().devType;

    if (kind == DEV_TYPE_IPC) {
        IpcNetworkConfig block;
        // Without this read the fields not set below would go out as zeros and overwrite the
        // device's settings.
        if (!ReadIpcBlock(login, block)) {
            return false;
        }
        std::memcpy(block.ip, params.ip, sizeof(block.ip));
        std::memcpy(block.subMask, params.subMask, sizeof(block.subMask));
        std::memcpy(block.gateway, params.gateway, sizeof(block.gateway));
        std::memcpy(block.dnsServer, params.dnsServer, sizeof(block.dnsServer));
        block.dataPort = params.dataPort;
        block.httpPort = params.httpPort;
        NET_SDK_SetIPCConfig(login, IPC_SET_NETWORK, &block, sizeof(block));
        TakeNewAddress(connection, params);
        // Cleared after the record has been updated, as for a recorder below, so that a new login
        // does not go to the old address.
        connection->m_online.store(0);
        return true;
    }
    if (!IsRecorderKind(kind)) {
        return false;
    }
    NET_SDK_EnterDVRConfig(login);
    DvrNetworkWrite block{};
    // Both sections are read straight into the block to be written, so whatever is not set below
    // goes back as it came.
    if (!ReadRecorderItems(login, block.ports, block.address)) {
        NET_SDK_ExitDVRConfig(login);
        return false;
    }
    // Sent as 0 whatever the read returned.
    block.address.cleared = 0;
    block.address.ip = AddressValue(params.ip);
    block.address.subMask = AddressValue(params.subMask);
    block.address.gateway = AddressValue(params.gateway);
    block.address.dnsServer = AddressValue(params.dnsServer);
    block.ports.httpPort = params.httpPort;
    block.ports.dataPort = params.dataPort;
    NET_SDK_SetDVRConfig(login, DVR_SET_NETWORK, ALL_CHANNELS, &block, sizeof(block));
    TakeNewAddress(connection, params);
    NET_SDK_ExitDVRConfig(login);
    // Last, once the new address is in the record: the status thread then
    // logs out and logs in again there.
    connection->m_online.store(0);
    return true;
}
