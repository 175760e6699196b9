#include <condition_variable>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "device/connection_state.h"

namespace lt::device {
namespace {

struct Registry {
    std::mutex mutex;
    std::condition_variable ended;
    std::unordered_map<const ConnectionState*, std::shared_ptr<ConnectionState>> threads;
};

// Never destroyed: detached status threads may still unregister while the
// process runs its static destructors.
Registry& TheRegistry() {
    static Registry* registry = new Registry;
    return *registry;
}

}  // namespace

void RegisterStatusThread(const std::shared_ptr<ConnectionState>& state) {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    registry.threads.emplace(state.get(), state);
}

void UnregisterStatusThread(const ConnectionState* state) {
    Registry& registry = TheRegistry();
    {
        std::lock_guard lock(registry.mutex);
        registry.threads.erase(state);
    }
    registry.ended.notify_all();
}

void LogoutLateLogin(ConnectionState& state, int32_t login) {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    if (!state.abandoned) {
        NET_SDK_Logout(login);
    }
}

}  // namespace lt::device

bool StopAllConnections(std::chrono::milliseconds limit) {
    using lt::device::ConnectionState;
    lt::device::Registry& registry = lt::device::TheRegistry();
    std::vector<std::shared_ptr<ConnectionState>> running;
    {
        std::lock_guard lock(registry.mutex);
        for (const auto& entry : registry.threads) {
            running.push_back(entry.second);
        }
    }
    std::vector<int32_t> logins;
    for (const auto& state : running) {
        {
            std::lock_guard lock(state->mutex);
            state->stopped = true;
            if (CUpgradeDevice* device = state->owner) {
                device->m_statusRunning.store(0);
                logins.push_back(device->m_loginHandle.exchange(0));
                device->m_online.store(0);
            }
        }
        state->wake.notify_all();
    }
    for (int32_t login : logins) {
        if (login > 0) {
            NET_SDK_Logout(login);
        }
    }
    std::unique_lock lock(registry.mutex);
    bool ended = registry.ended.wait_for(lock, limit, [&] { return registry.threads.empty(); });
    for (const auto& state : running) {
        state->abandoned = true;
    }
    return ended;
}
