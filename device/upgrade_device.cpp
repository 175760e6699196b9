#include "device/upgrade_device.h"

#include <cstring>
#include <system_error>

#include "device/connection_state.h"
#include "discovery/search_engine.h"

using lt::discovery::SetFieldText;

using lt::device::ConnectionState;

DetailsSearch DefaultDetailsSearch() {
    return
        [](DeviceRecord* results, int idleSeconds) { return SearchDevices(results, idleSeconds); };
}

CUpgradeDevice::CUpgradeDevice(lt::device::CDeviceProtocol& protocol)
    : m_record{},
      m_deviceInfo{},
      m_userName{"admin"},
      m_password{},
      m_stagedPath{},
      m_netParams{},
      m_detailsSearch(DefaultDetailsSearch()),
      m_protocol(&protocol) {}

CUpgradeDevice::~CUpgradeDevice() {
    m_statusRunning.store(0);
    if (m_state) {
        // Once `owner` is cleared the thread never comes back to this object;
        // taking the lock waits only for a report in progress, never for an
        // SDK call.
        {
            std::lock_guard lock(m_state->mutex);
            m_state->owner = nullptr;
        }
        m_state->wake.notify_all();
        m_state->progressWake.notify_all();
    }
    if (m_statusThread.joinable()) {
        m_statusThread.detach();
    }
    if (m_progressThread.joinable()) {
        m_progressThread.detach();
    }
    // Whoever takes the handle out of m_loginHandle logs it out, so a session
    // is closed exactly once.
    int32_t login = m_loginHandle.exchange(0);
    if (login > 0) {
        (void)m_protocol->Logout(login);
    }
    m_online.store(0);
}

bool CUpgradeDevice::StartStatusThread() {
    if (m_state) {
        return false;
    }
    auto state = std::make_shared<ConnectionState>();
    state->owner = this;
    state->protocol = m_protocol;
    state->search = m_detailsSearch;
    lt::device::RegisterDeviceThread(state);
    try {
        m_statusThread = lt::device::StartDeviceThread([state] { StatusLoop(state); });
    } catch (const std::system_error&) {
        lt::device::UnregisterDeviceThread(state.get());
        return false;
    }
    m_state = std::move(state);
    return true;
}

std::unique_lock<std::mutex> CUpgradeDevice::LockFields() const {
    return std::unique_lock(m_fieldsMutex);
}

DeviceRecord CUpgradeDevice::RecordCopy() const {
    std::lock_guard lock(m_fieldsMutex);
    return m_record;
}

void CUpgradeDevice::SetRecord(const DeviceRecord& record) {
    std::lock_guard lock(m_fieldsMutex);
    m_record = record;
}

void CUpgradeDevice::SetCredentials(std::string_view user, std::string_view password) {
    std::lock_guard lock(m_fieldsMutex);
    SetFieldText(m_userName, user);
    SetFieldText(m_password, password);
}

void CUpgradeDevice::SetDataPort(uint16_t port) {
    std::lock_guard lock(m_fieldsMutex);
    m_record.dataPort = port;
}
