#include "device/upgrade_device.h"

#include <cstring>
#include <system_error>

#include <openssl/crypto.h>

#include "device/connection_state.h"
#include "discovery/search_engine.h"

using lt::discovery::SetFieldText;

using lt::device::ConnectionState;

DetailsSearch DefaultDetailsSearch() {
    return
        [](DeviceRecord* results, int idleSeconds) { return SearchDevices(results, idleSeconds); };
}

namespace {

// The longest text a credential's 24-byte field on the wire holds.
constexpr size_t CREDENTIAL_LIMIT = 23;

// Wipes what `text` holds and sets it to `value`, cut to fit. The buffer is
// reserved for the longest text at construction, so it is never reallocated
// and no old copy is left behind in freed memory.
void ReplaceSecret(std::string& text, std::string_view value) {
    OPENSSL_cleanse(text.data(), text.size());
    text.assign(value.substr(0, CREDENTIAL_LIMIT));
}

}  // namespace

CUpgradeDevice::CUpgradeDevice(lt::device::CDeviceProtocol& protocol)
    : m_record{},
      m_deviceInfo{},
      m_stagedPath{},
      m_netParams{},
      m_detailsSearch(DefaultDetailsSearch()),
      m_protocol(&protocol) {
    // Room for the longest text from the start, so that each text keeps one
    // buffer for the object's whole life.
    m_userName.reserve(CREDENTIAL_LIMIT);
    m_password.reserve(CREDENTIAL_LIMIT);
    m_userName.assign("admin");
}

CUpgradeDevice::~CUpgradeDevice() {
    m_statusRunning.store(0);
    if (m_state) {
        // Once `owner` is cleared the thread never comes back to this object;
        // taking the lock waits only for a report in progress, never for an
        // SDK call.
        bool tickerWakes;
        {
            std::lock_guard lock(m_state->mutex);
            m_state->owner = nullptr;
            m_state->progressStop.request_stop();
            tickerWakes = m_state->tickerWakes;
        }
        // A thread that waits for the ticker is woken by the ticker's
        // thread, not here: a delete of a thousand devices would wake a
        // thousand threads on the UI thread.
        if (tickerWakes) {
            lt::device::WakeGoneThread(m_state);
        } else {
            m_state->wake.notify_all();
        }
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
    OPENSSL_cleanse(m_password.data(), m_password.size());
    OPENSSL_cleanse(m_userName.data(), m_userName.size());
}

std::string CUpgradeDevice::OfflineReason() const {
    std::lock_guard lock(m_fieldsMutex);
    return m_offlineReason;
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

lt::device::DeviceSnapshot CUpgradeDevice::Snapshot() const {
    std::lock_guard lock(m_fieldsMutex);
    return {m_record,
            m_deviceInfo,
            m_userName,
            m_online.load(),
            m_loginHandle.load(),
            m_upgradeHandle.load(),
            m_lastProgress.load()};
}

_net_sdk_deviceinfo CUpgradeDevice::DeviceInfo() const {
    std::lock_guard lock(m_fieldsMutex);
    return m_deviceInfo;
}

std::string CUpgradeDevice::UserName() const {
    std::lock_guard lock(m_fieldsMutex);
    return m_userName;
}

std::string CUpgradeDevice::Password() const {
    std::lock_guard lock(m_fieldsMutex);
    return m_password;
}

std::string CUpgradeDevice::StagedPath() const {
    std::lock_guard lock(m_fieldsMutex);
    return std::string(lt::discovery::FieldText(m_stagedPath));
}

void CUpgradeDevice::UpdateRecord(const std::function<void(DeviceRecord&)>& change) {
    std::lock_guard lock(m_fieldsMutex);
    change(m_record);
}

void CUpgradeDevice::AdoptLogin(const lt::device::Session& session) {
    {
        std::lock_guard lock(m_fieldsMutex);
        m_deviceInfo = session.details;
        m_record.devType = session.details.deviceType;
        SetFieldText(m_record.mac, lt::discovery::FieldText(session.details.mac));
        SetFieldText(m_record.version, lt::discovery::FieldText(session.details.firmwareVersion));
    }
    m_loginHandle.store(session.id);
    m_online.store(session.id > 0 ? 1 : 0);
}

void CUpgradeDevice::TakeNetworkParams(const NetworkParams& params) {
    m_netParams = params;
    std::lock_guard lock(m_fieldsMutex);
    lt::device::PutLoginAddress(params, m_record);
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
    ReplaceSecret(m_userName, user);
    ReplaceSecret(m_password, password);
}

void CUpgradeDevice::SetDataPort(uint32_t port) {
    std::lock_guard lock(m_fieldsMutex);
    m_record.dataPort = port;
}
