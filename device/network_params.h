#pragma once

#include <cstdint>

#include "discovery/device_record.h"
#include "sdk/protocol/network_blocks.h"

// The six network parameters of one device in the program's own form, the
// one type that the dialogs, the CLI and the connection objects pass. Each
// address is dotted-quad text of at most 15 characters, NUL-terminated
// within its 16 bytes, and is always moved as a whole 16-byte block.
struct NetworkParams {
    uint16_t httpPort;
    uint16_t dataPort;  // the port of the SDK login
    char ip[16];
    char subMask[16];
    char gateway[16];
    char dnsServer[16];
};

// Every conversion between NetworkParams and the blocks that carry network
// values on a wire (the search's device record, the SDK's configuration
// blocks) is one of these; each keeps every byte of the block it does not
// name.
namespace lt::device {

void PutNetworkParams(const NetworkParams& params, DeviceRecord& record);
// Only the address the device is reached at: ip and both ports.
void PutLoginAddress(const NetworkParams& params, DeviceRecord& record);

NetworkParams NetworkParamsOf(const IpcNetworkConfig& block);
void PutNetworkParams(const NetworkParams& params, IpcNetworkConfig& block);

// A recorder's own idea of its address is not shown: `reachedAt`, the
// address it is reached at, is.
NetworkParams NetworkParamsOf(const DvrPortSection& ports, const DvrAddressSection& address,
                              const char (&reachedAt)[16]);
// Also clears the address item's `cleared` word, as every write does.
void PutNetworkParams(const NetworkParams& params, DvrNetworkWrite& block);

}  // namespace lt::device
