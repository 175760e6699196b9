#include "device/device_protocol.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace lt::device {
namespace {

struct Protocols {
    std::mutex mutex;
    std::vector<CDeviceProtocol*> all;
};

// Never destroyed: protocol objects of static storage go at exit, in any
// order with this list.
Protocols& TheProtocols() {
    static Protocols* protocols = new Protocols;
    return *protocols;
}

}  // namespace

CDeviceProtocol::CDeviceProtocol() {
    Protocols& protocols = TheProtocols();
    std::lock_guard lock(protocols.mutex);
    protocols.all.push_back(this);
}

CDeviceProtocol::~CDeviceProtocol() {
    Protocols& protocols = TheProtocols();
    std::lock_guard lock(protocols.mutex);
    std::erase(protocols.all, this);
}

void AbandonEveryLogin() {
    Protocols& protocols = TheProtocols();
    std::lock_guard lock(protocols.mutex);
    for (CDeviceProtocol* protocol : protocols.all) {
        protocol->AbandonLogins();
    }
}

}  // namespace lt::device
