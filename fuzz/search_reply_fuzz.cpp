// A datagram that arrives at the search port, read the way the search reads
// it: into a zeroed receive buffer, checked, then its record copied out and
// every text field read.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "discovery/device_kind.h"
#include "discovery/discovery_frame.h"

using namespace lt::discovery;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > SEARCH_RECEIVE_BUFFER_SIZE) {
        return -1;
    }
    static std::vector<uint8_t> buffer(SEARCH_RECEIVE_BUFFER_SIZE);
    std::memset(buffer.data(), 0, buffer.size());
    std::memcpy(buffer.data(), data, size);
    if (!IsAcceptableReply(buffer.data(), size)) {
        return 0;
    }
    if (size < sizeof(FrameHeader)) {
        __builtin_trap();  // accepted without a whole header
    }
    DeviceRecord record;
    std::memcpy(&record, buffer.data() + sizeof(FrameHeader), sizeof record);
    size_t total = FieldText(record.deviceId).size() + FieldText(record.mac).size() +
                   FieldText(record.ip).size() + FieldText(record.subMask).size() +
                   FieldText(record.gateway).size() + FieldText(record.version).size() +
                   FieldText(record.dnsServer).size();
    if (total > sizeof record) {
        __builtin_trap();
    }
    DeviceKindName(record.devType, KindPlace::List);
    DeviceKindName(record.devType, KindPlace::InfoDialog);
    return 0;
}
