#pragma once

#include <condition_variable>
#include <functional>
#include <thread>
#include <memory>
#include <mutex>
#include <stop_token>
#include <vector>

#include "device/upgrade_device.h"

namespace lt::device {

// What a status thread shares with its connection object. The thread owns
// it through a shared pointer, so it outlives the object; the object is
// reached only through `owner`, and only under `mutex`.
struct ConnectionState {
    std::mutex mutex;
    // Wakes the status thread's pauses early, at destruction and at a stop.
    std::condition_variable wake;
    // Wakes the upgrade progress thread: at destruction, at a stop, when the
    // upgrade is cancelled and when m_reconnected is signalled.
    std::condition_variable progressWake;
    // Requested whenever progressWake is notified for the end of the
    // progress thread (destruction, a stop, a cancel, a newer upgrade): it
    // ends the thread's wait inside the protocol. Replaced for each upgrade.
    std::stop_source progressStop;
    // Null once the object is destroyed.
    CUpgradeDevice* owner = nullptr;
    // The owner's protocol; it lives to the end of the program, so the
    // threads call it also after the owner is gone.
    CDeviceProtocol* protocol = nullptr;
    // Set by StopAllConnections: no listener call and no new SDK call.
    bool stopped = false;
    // Under the registry's lock: set once StopAllConnections has stopped
    // waiting for this object's threads (from then on the SDK may be cleaned
    // up), and the number of its threads that have not ended.
    bool abandoned = false;
    int threads = 0;
    // Set by the status ticker once a second; ends the thread's pause.
    bool tick = false;
    // Set by a status thread whose pauses the ticker ends: the ticker also
    // wakes it once its object is gone (WakeGoneThread), so the destructor
    // need not.
    bool tickerWakes = false;
    // Counts the upgrades started; a progress thread whose upgrade is no
    // longer the latest ends.
    int upgradeGeneration = 0;
    DetailsSearch search;
    // Set while the shared details search looks for this device's MAC.
    bool awaitingDetails = false;
};

// Every status and progress thread that has not ended yet, for
// StopAllConnections. Registered before the thread starts.
void RegisterDeviceThread(const std::shared_ptr<ConnectionState>& state);
void UnregisterDeviceThread(ConnectionState* state);

// One ticker thread ends every status thread's one-second pause, spread over
// the second. For a device that is online and has its details it makes the
// status poll itself and wakes the thread only when the poll fails, so that
// a thousand quiet devices cost one thread's work, not a thousand wake-ups.
// False when the ticker could not be started; each thread then times its
// own pauses and polls itself.
bool StatusTickerRunning();

// For a destructor, when its status thread waits for the ticker: the ticker
// wakes the thread at once, on its own thread, so that it ends now and gives
// back its stack, while the caller (the UI thread deleting a thousand
// devices) only queues it.
void WakeGoneThread(std::shared_ptr<ConnectionState> state);

// A thread for a connection object; throws std::system_error when none can
// be made (also while FailNextThreadStarts says so).
std::thread StartDeviceThread(std::function<void()> body);

// Logs out a login that completed after StopAllConnections stopped the
// thread, unless the stop has given up waiting for it. Holds the registry's
// lock throughout, so that the stop cannot return in between.
void LogoutLateLogin(ConnectionState& state, SessionId login);

// A session and the protocol that issued it.
struct ProtocolSession {
    CDeviceProtocol* protocol;
    SessionId session;
};

// Logs out every session greater than 0, on threads side by side; returns
// once all are done.
void LogoutSideBySide(const std::vector<ProtocolSession>& logins);

}  // namespace lt::device
