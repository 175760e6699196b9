#pragma once

// One firmware upgrade: an SDK-owned worker thread opens the login's
// transfer connection, streams the file in chunks and follows what the
// device confirms, then the device's own install phase.

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "sdk/protocol/frame_reader.h"
#include "sdk/protocol/login_proof.h"
#include "sdk/protocol/messages.h"

namespace lt::sdk {

class CControlConnection;

class CUpgradeTask {
public:
    // Opens the file and starts the worker; nothing when the file cannot be
    // read or is shorter than its tag.
    static std::shared_ptr<CUpgradeTask> Start(int mode, const CControlConnection& login,
                                               const char* path);
    ~CUpgradeTask();
    CUpgradeTask(const CUpgradeTask&) = delete;
    CUpgradeTask& operator=(const CUpgradeTask&) = delete;

    // 0 while starting, 1..99 while the device receives and installs, 100
    // when done, -1 when it failed.
    int32_t Progress() const { return m_progress.load(); }
    // The progress once it is other than `seen`, or once the task is
    // stopped, `stop` is requested or `until` has passed, whichever comes
    // first. Any thread, many at once.
    int32_t WaitForProgress(int32_t seen, std::chrono::steady_clock::time_point until,
                            std::stop_token stop);
    // Ends the worker (at once: every wait of it watches the cancel event)
    // and every WaitForProgress.
    void Stop();

private:
    CUpgradeTask();  // counted among those that share the send window
    void Run();
    bool Transfer(int fd, class CFrameChannel& channel);
    bool Receive(int fd, protocol::CFrameReader& reader);
    void SetProgress(int32_t value);

    int m_mode = 0;
    int m_file = -1;
    uint64_t m_size = 0;
    char m_tag[protocol::FIRMWARE_TAG_SIZE] = {};
    sockaddr_in m_address{};
    std::string m_user;
    uint32_t m_sessionId = 0;
    protocol::Digest m_sessionKey{};
    int m_cancel = -1;
    std::thread m_thread;
    std::atomic<int32_t> m_progress{0};
    std::atomic<bool> m_cancelled{false};
    // Guards the changes of m_progress and m_cancelled that waiters watch,
    // so that none is missed between a waiter's check and its sleep.
    std::mutex m_changeMutex;
    std::condition_variable_any m_changed;
};

}  // namespace lt::sdk
