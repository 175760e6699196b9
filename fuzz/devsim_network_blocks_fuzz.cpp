// A network configuration block that a client writes to an emulated device:
// the first byte picks the camera's block or the recorder's. A block that
// is refused leaves the device's kept bytes as they were; one that is taken
// reads back with the settings it carried.
#include <cstdint>
#include <cstring>

#include "devsim/network_blocks.h"

using namespace lt::devsim;

namespace {

void Check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

bool SameContent(const BlockContent& a, const BlockContent& b) {
    return a.ipc == b.ipc && a.portHeader == b.portHeader && a.portItem == b.portItem &&
           a.addressHeader == b.addressHeader && a.addressItem == b.addressItem;
}

bool SameSettings(const NetworkSettings& a, const NetworkSettings& b) {
    return a.ip == b.ip && a.mask == b.mask && a.gateway == b.gateway && a.dns == b.dns &&
           a.dataPort == b.dataPort && a.httpPort == b.httpPort;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    const bool recorder = data[0] & 1;
    const uint8_t* block = data + 1;
    const size_t length = size - 1;
    const BlockContent before = MakeBlockContent(7);
    BlockContent content = before;
    std::optional<NetworkSettings> settings = recorder
                                                  ? ApplyRecorderBlock(block, length, content)
                                                  : ApplyIpcBlock(block, length, content);
    if (!settings) {
        Check(SameContent(content, before));
        return 0;
    }
    if (recorder) {
        auto ports = BuildPortReply(content, *settings);
        auto address = BuildAddressReply(content, *settings);
        uint8_t write[DVR_WRITE_BLOCK_SIZE];
        std::memcpy(write, ports.data() + DVR_REPLY_HEADER_SIZE, DVR_PORT_ITEM_SIZE);
        std::memcpy(write + DVR_PORT_ITEM_SIZE, address.data() + DVR_REPLY_HEADER_SIZE,
                    DVR_ADDRESS_ITEM_SIZE);
        BlockContent again = content;
        auto read = ApplyRecorderBlock(write, sizeof write, again);
        Check(read && SameSettings(*read, *settings));
    } else {
        auto written = BuildIpcBlock(content, *settings);
        BlockContent again = content;
        auto read = ApplyIpcBlock(written.data(), written.size(), again);
        Check(read && SameSettings(*read, *settings));
    }
    return 0;
}
