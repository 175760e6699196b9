#include "config/network_exchange.h"

namespace {

// The updates after a write that come before m_online is cleared: the cache,
// the login address in the record, then the listener.
void TakeNewAddress(CUpgradeDevice* connection, const NetworkParams& params) {
    connection->m_netParams = params;
    {
        auto lock = connection->LockFields();
        lt::device::PutLoginAddress(params, connection->m_record);
    }
    if (connection->m_listener != nullptr) {
        connection->m_listener->OnNetworkChanged(connection);
    }
}

}  // namespace

NetworkParams* ReadNetworkParams(CUpgradeDevice* connection) {
    std::optional<NetworkParams> read = ReadNetworkParams(
        connection->Protocol(), connection->m_loginHandle.load(), connection->RecordCopy());
    if (!read) {
        return nullptr;
    }
    connection->m_netParams = *read;
    return &connection->m_netParams;
}

std::optional<NetworkParams> ReadNetworkParams(lt::device::CDeviceProtocol& protocol, int32_t login,
                                               const DeviceRecord& record) {
    if (login <= 0) {
        return std::nullopt;
    }
    return protocol.ReadNetwork(login, record).value;
}

bool WriteNetworkParams(CUpgradeDevice* connection, const NetworkParams& params) {
    int32_t login = connection->m_loginHandle.load();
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
    connection->m_online.store(0);
    return true;
}
