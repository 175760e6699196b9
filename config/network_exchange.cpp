#include "config/network_exchange.h"

namespace {

// The updates after a write that come before m_online is cleared: the cache,
// the login address in the record, then the listener.
void TakeNewAddress(CUpgradeDevice* connection, const NetworkParams& params) {
    connection->TakeNetworkParams(params);
    if (connection->Listener() != nullptr) {
        connection->Listener()->OnNetworkChanged(connection);
    }
}

}  // namespace

const NetworkParams* ReadNetworkParams(CUpgradeDevice* connection) {
    std::optional<NetworkParams> read = ReadNetworkParams(
        connection->Protocol(), connection->LoginHandle(), connection->RecordCopy());
    if (!read) {
        return nullptr;
    }
    connection->SetNetParams(*read);
    return &connection->NetParams();
}

std::optional<NetworkParams> ReadNetworkParams(lt::device::CDeviceProtocol& protocol, int32_t login,
                                               const DeviceRecord& record) {
    if (login <= 0) {
        return std::nullopt;
    }
    return protocol.ReadNetwork(login, record).value;
}

bool WriteNetworkParams(CUpgradeDevice* connection, const NetworkParams& params) {
    int32_t login = connection->LoginHandle();
    if (login <= 0) {
        return false;
    }
    const lt::device::Status written =
        connection->Protocol().WriteNetwork(login, connection->RecordCopy(), params,
                                            [&] { TakeNewAddress(connection, params); });
    if (!written) {
        return false;
    }
    // Last, once the new address is in the record and the exchange with the
    // device is closed: the status thread then logs out and logs in again
    // there.
    connection->MarkOffline();
    return true;
}
