#include <chrono>
#include <string>
#include <memory>
#include <string>

#include "device/connection_state.h"
#include "device/upgrade_device.h"

using lt::device::ConnectionState;

namespace {

// The longest a wait for the transfer's next progress lasts. The wait ends
// on the change itself, so this only bounds how often a transfer that does
// not move is asked again.
constexpr std::chrono::milliseconds PROGRESS_WAIT(1000);
// A failed transfer does not change any more: the thread pauses this long
// before it asks again.
constexpr std::chrono::milliseconds FAILED_PAUSE(1000);
// How long a camera that took its whole file has to close its session for
// its restart. One that keeps it longer is logged out all the same; its next
// login then counts as its return.
constexpr std::chrono::milliseconds CAMERA_RESTART_LIMIT(60000);

}  // namespace

// Like the status thread: SDK calls with the state's lock released, every
// use of the object under it after checking that the object still exists
// and that the upgrade was not cancelled. Each report follows the change of
// the transfer's progress that caused it, not a poll: the thread waits in
// the protocol for the next value, and `stop` ends that wait wherever the
// state's wake would.
void CUpgradeDevice::ProgressLoop(std::shared_ptr<ConnectionState> state, int generation,
                                  std::stop_token stop) {
    std::unique_lock lock(state->mutex);
    auto ended = [&state, generation] {
        return state->owner == nullptr || state->stopped ||
               state->owner->m_progressRunning.load() == 0 ||
               state->upgradeGeneration != generation;
    };
    // Runs `call` with the lock released; false when the thread must end.
    auto unlocked = [&](auto call) {
        lock.unlock();
        call();
        lock.lock();
        return !ended();
    };

    auto report = [](CUpgradeDevice* self, int progress) {
        if (self->m_listener != nullptr) {
            self->m_listener->OnUpgradeProgress(self, progress);
        }
    };

    // A recorder's batch ends here: release the handle unless a cancel took it.
    auto closeUpgradeHandle = [&lock, &state](CUpgradeDevice* self) {
        int32_t finished = self->m_upgradeHandle.exchange(0);
        if (finished != 0) {
            lock.unlock();
            (void)state->protocol->CloseUpgrade(finished);
            lock.lock();
        }
    };

    if (!ended()) {
        state->owner->m_lastProgress.store(0);
    }
    while (!ended()) {
        CUpgradeDevice* self = state->owner;
        int32_t upgrade = self->m_upgradeHandle.load();
        const int32_t seen = self->m_lastProgress.load();
        int32_t progress = 0;
        std::string failure;
        // A failed or unknown upgrade reads as -1.
        if (!unlocked([&] {
                lt::device::Result<int> read =
                    state->protocol->WaitUpgradeProgress(upgrade, seen, PROGRESS_WAIT, stop);
                progress = read ? *read.value : -1;
                failure = read ? std::string() : read.reason;
            })) {
            break;
        }
        if (progress == seen) {
            if (progress == -1) {
                state->progressWake.wait_for(lock, FAILED_PAUSE, ended);
            }
            continue;
        }
        self->m_lastProgress.store(progress);
        if (progress == -1) {
            // The row's tip and the log say why.
            self->SetUpgradeFailure(failure.empty() ? "the upgrade failed" : failure);
        }
        bool camera = self->RecordCopy().devType == DEV_TYPE_IPC;
        if (progress < 100) {
            report(self, progress);
        } else if (camera) {
            // A camera is done when its transfer is: report, then wait for
            // it to close the session as it restarts, so that the next
            // login is one to the camera that is back, never one to it
            // still running its old firmware. It shows offline from then
            // until it is back.
            report(self, progress);
            int32_t finished = self->m_upgradeHandle.exchange(0);
            if (finished == 0) {
                break;  // cancelled meanwhile
            }
            if (!unlocked([&] { (void)state->protocol->CloseUpgrade(finished); })) {
                break;
            }
            const int32_t session = self->m_loginHandle.load();
            if (session > 0 && !unlocked([&] {
                    (void)state->protocol->WaitSessionLost(session, CAMERA_RESTART_LIMIT, stop);
                })) {
                break;
            }
            int32_t login = self->m_loginHandle.exchange(0);
            self->m_online.store(0);
            if (login > 0) {
                lock.unlock();
                (void)state->protocol->Logout(login);
                lock.lock();
                if (state->owner == nullptr || state->stopped) {
                    break;
                }
            }
            // Unless the status thread saw the loss during the wait and
            // reported it; one that dropped the login before made no report
            // while the upgrade handle was held.
            if ((login != 0 || session <= 0) && self->m_listener != nullptr) {
                self->m_listener->OnStatusChanged(self, 0);
            }
            // The status thread logs in again now, not at its next tick.
            state->tick = true;
            state->wake.notify_all();
            break;
        } else {
            // A recorder is done when it is back: the status thread
            // signals its next login. A login that dropped again before
            // it was seen waits for the next one, all within one bound;
            // one that is not back in time failed.
            const auto deadline = std::chrono::steady_clock::now() + self->m_returnLimit;
            bool back = false;
            while (!back && !ended()) {
                if (!state->progressWake.wait_until(lock, deadline, [&] {
                        return ended() || state->owner->m_reconnected.TryTake();
                    })) {
                    break;
                }
                back = !ended() && self->m_loginHandle.load() != 0;
            }
            if (ended()) {
                break;
            }
            if (!back) {
                self->SetUpgradeFailure(
                    "the recorder took its file but did not log in again within " +
                    std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                       self->m_returnLimit)
                                       .count()) +
                    " s");
            }
            report(self, back ? progress : -1);
            closeUpgradeHandle(self);
            break;
        }
    }
    lock.unlock();
    lt::device::UnregisterDeviceThread(state.get());
}
