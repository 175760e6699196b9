#include <algorithm>
#include <cstring>
#include <memory>

#include <openssl/crypto.h>

#include "device/connection_state.h"
#include "device/details_search.h"
#include "device/upgrade_device.h"
#include "discovery/discovery_frame.h"

using lt::discovery::FieldText;

using lt::device::ConnectionState;

// What one login attempt needs, copied under the fields lock so that the
// attempt sees one consistent address and one pair of credentials, each
// NUL-terminated whatever the fields hold. Every copy wipes its password
// when it goes, so none stays behind on the status thread's stack.
struct CUpgradeDevice::LoginRequest {
    char ip[sizeof(DeviceRecord::ip) + 1];
    uint16_t port;
    // The credentials' limit of 23 characters and a NUL.
    char user[24];
    char password[24];

    ~LoginRequest() { OPENSSL_cleanse(password, sizeof password); }
};

CUpgradeDevice::LoginRequest CUpgradeDevice::MakeLoginRequest() const {
    LoginRequest request{};
    std::lock_guard lock(m_fieldsMutex);
    std::memcpy(request.ip, m_record.ip, sizeof(m_record.ip));
    request.port = m_protocol->LoginPort(m_record);
    m_userName.copy(request.user, sizeof(request.user) - 1);
    m_password.copy(request.password, sizeof(request.password) - 1);
    return request;
}

// Every blocking step (login, status poll, logout, search) runs with the
// state's lock released; every use of the object runs under it, after
// checking that the object still exists. A report is made under the lock, so
// the destructor, which takes it, never returns while one is in progress.
void CUpgradeDevice::StatusLoop(std::shared_ptr<ConnectionState> state) {
    bool useTicker = lt::device::StatusTickerRunning();
    std::unique_lock lock(state->mutex);
    state->tickerWakes = useTicker;
    auto gone = [&state] { return state->owner == nullptr || state->stopped; };
    auto pause = [&](std::chrono::milliseconds time) { state->wake.wait_for(lock, time, gone); };
    auto pauseSecond = [&] {
        if (!useTicker) {
            pause(std::chrono::milliseconds(1000));
            return;
        }
        // A tick that came during this cycle's work belongs to it.
        state->tick = false;
        state->wake.wait(lock, [&] { return state->tick || gone(); });
    };

    while (!gone() && state->owner->m_statusRunning.load() == 1) {
        CUpgradeDevice* self = state->owner;
        int32_t login = self->m_loginHandle.load();

        if (login <= 0) {
            LoginRequest request = self->MakeLoginRequest();
            lock.unlock();
            lt::device::Result<lt::device::Session> session = state->protocol->Login(
                {request.ip, request.port, request.user, request.password});
            const int32_t result = session ? session.value->id : 0;
            lock.lock();
            if (state->stopped) {
                // The program is ending: leave no session, unless the SDK
                // may be cleaned up already.
                if (result > 0) {
                    lock.unlock();
                    lt::device::LogoutLateLogin(*state, result);
                    lock.lock();
                }
                break;
            }
            if (state->owner == nullptr) {
                // The object went away during the login: leave no session.
                if (result > 0) {
                    lock.unlock();
                    (void)state->protocol->Logout(result);
                    lock.lock();
                }
                break;
            }
            self->m_loginHandle.store(result);
            if (result <= 0) {
                // The row and the details say why; they follow a new reason.
                bool newReason;
                {
                    std::lock_guard fields(self->m_fieldsMutex);
                    newReason = self->m_offlineReason != session.reason;
                    self->m_offlineReason = session.reason;
                }
                if (newReason && self->m_upgradeHandle.load() == 0 &&
                    self->m_listener != nullptr) {
                    self->m_listener->OnOfflineReasonChanged(self);
                }
                pause(std::chrono::milliseconds(1));
                continue;
            }
            uint32_t kind;
            {
                std::lock_guard fields(self->m_fieldsMutex);
                self->m_deviceInfo = session.value->details;
                kind = self->m_record.devType;
                self->m_offlineReason.clear();
            }
            self->m_online.store(1);
            if (self->m_listener != nullptr) {
                self->m_listener->OnStatusChanged(self, 1);
            }
            // Only a login after this upgrade's transfer reached 100 means the
            // recorder is back; one after an earlier upgrade means nothing.
            if (self->m_lastProgress.load() >= 100 && self->m_upgradeHandle.load() != 0 &&
                kind != DEV_TYPE_IPC) {
                self->m_reconnected.Signal();
                state->progressWake.notify_all();
            }
            continue;
        }

        lock.unlock();
        const bool alive = static_cast<bool>(state->protocol->CheckStatus(login));
        lock.lock();
        if (gone()) {
            break;
        }
        if (!alive || (self->m_loginHandle.load() != 0 && self->m_online.load() == 0)) {
            // Another thread (the end of an upgrade) may have dropped the
            // login already; then it has reported too.
            int32_t dropped = self->m_loginHandle.exchange(0);
            self->m_online.store(0);
            if (dropped != 0) {
                std::lock_guard fields(self->m_fieldsMutex);
                self->m_offlineReason = lt::device::CONNECTION_LOST;
            }
            if (dropped > 0) {
                lock.unlock();
                (void)state->protocol->Logout(dropped);
                lock.lock();
                if (gone()) {
                    break;
                }
            }
            if (dropped != 0 && self->m_upgradeHandle.load() == 0 && self->m_listener != nullptr) {
                self->m_listener->OnStatusChanged(self, 0);
            }
        }

        bool macEmpty;
        {
            std::lock_guard fields(self->m_fieldsMutex);
            macEmpty = self->m_record.mac[0] == '\0';
        }
        if (macEmpty) {
            // One search serves every device still missing its details; if
            // its thread cannot be made now, the next cycle tries again.
            (void)lt::device::AwaitDetails(state);
        }
        pauseSecond();
    }
    lock.unlock();
    lt::device::UnregisterDeviceThread(state.get());
}
