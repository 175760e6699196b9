#pragma once

#include <cstddef>
#include <cstdint>

// The configuration blocks in which the SDK carries a device's network
// parameters, one layout for the client and the device emulator. Every
// byte not named here belongs to the device: it is read, kept and written
// back unchanged.

#pragma pack(push, 1)

// An IP camera's network block, exchanged whole.
struct IpcNetworkConfig {
    uint8_t reserved0[4];
    char ip[16];
    uint8_t reserved20[128];
    char subMask[16];
    uint8_t reserved164[132];
    uint16_t dataPort;
    uint8_t reserved298[522];
    char gateway[16];
    uint8_t reserved836[272];
    char dnsServer[16];
    uint8_t reserved1124[276];
    uint16_t httpPort;
    uint8_t reserved1402[10];
};

// A recorder's port item.
struct DvrPortSection {
    uint8_t reserved0[8];
    uint16_t httpPort;
    uint16_t dataPort;
    uint8_t reserved12[20];
};

// A recorder's address item; addresses are four bytes in dotted order.
struct DvrAddressSection {
    uint8_t reserved0[4];
    uint32_t cleared;  // every write sets it to 0
    uint32_t ip;
    uint32_t subMask;
    uint32_t gateway;
    uint32_t dnsServer;
    uint8_t reserved24[272];
};

// A recorder's reply to a read: a header that is skipped, then the item.
template <typename Item>
struct DvrReadReply {
    uint8_t header[12];
    Item item;
};

// What one write of a recorder's network configuration carries.
struct DvrNetworkWrite {
    DvrPortSection ports;
    DvrAddressSection address;
};

#pragma pack(pop)

static_assert(sizeof(IpcNetworkConfig) == 1412);
static_assert(offsetof(IpcNetworkConfig, ip) == 4);
static_assert(offsetof(IpcNetworkConfig, subMask) == 148);
static_assert(offsetof(IpcNetworkConfig, dataPort) == 296);
static_assert(offsetof(IpcNetworkConfig, gateway) == 820);
static_assert(offsetof(IpcNetworkConfig, dnsServer) == 1108);
static_assert(offsetof(IpcNetworkConfig, httpPort) == 1400);
static_assert(sizeof(DvrPortSection) == 32);
static_assert(offsetof(DvrPortSection, httpPort) == 8);
static_assert(offsetof(DvrPortSection, dataPort) == 10);
static_assert(sizeof(DvrAddressSection) == 296);
static_assert(offsetof(DvrAddressSection, cleared) == 4);
static_assert(offsetof(DvrAddressSection, ip) == 8);
static_assert(offsetof(DvrAddressSection, subMask) == 12);
static_assert(offsetof(DvrAddressSection, gateway) == 16);
static_assert(offsetof(DvrAddressSection, dnsServer) == 20);
static_assert(offsetof(DvrReadReply<DvrPortSection>, item) == 12);
static_assert(sizeof(DvrReadReply<DvrPortSection>) == 44);
static_assert(sizeof(DvrReadReply<DvrAddressSection>) == 308);
static_assert(sizeof(DvrNetworkWrite) == 328);
static_assert(offsetof(DvrNetworkWrite, address) == 32);
