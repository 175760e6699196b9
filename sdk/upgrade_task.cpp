#include "sdk/upgrade_task.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include "sdk/control_connection.h"
#include "sdk/login_handshake.h"
#include "sdk/sdk_settings.h"
#include "sdk/socket_io.h"

namespace lt::sdk {

using namespace protocol;

namespace {

constexpr uint32_t UPGRADE_REQUEST_ID = 1;
// Bytes sent and not yet confirmed. A transfer alone keeps up to 4 MiB in
// flight, so that a few milliseconds in which the device or this program is
// not scheduled do not empty the link (with 512 KiB, one upgrade on a busy
// machine ran at 0.4-0.7 of a plain copy). The open upgrades share 4 MiB, at
// least 512 KiB each: 64 upgrades at 4 MiB each held 256 MiB in the socket
// buffers of both ends, far past the CPU caches, and a batch on two CPUs ran
// at 0.6-0.7 of plain copies.
constexpr uint64_t MAX_SEND_WINDOW = 4 << 20;
constexpr uint64_t MIN_SEND_WINDOW = 512 << 10;
constexpr uint64_t SHARED_SEND_WINDOWS = 4 << 20;

std::atomic<uint64_t> g_upgrades{0};  // tasks that exist: open handles

uint64_t SendWindow() {
    uint64_t upgrades = std::max<uint64_t>(1, g_upgrades.load(std::memory_order_relaxed));
    return std::clamp(SHARED_SEND_WINDOWS / upgrades, MIN_SEND_WINDOW, MAX_SEND_WINDOW);
}

}  // namespace

std::shared_ptr<CUpgradeTask> CUpgradeTask::Start(int mode, const CControlConnection& login,
                                                  const char* path) {
    if (path == nullptr || (mode != 0 && mode != 1)) {
        return nullptr;
    }
    std::shared_ptr<CUpgradeTask> task(new CUpgradeTask());
    task->m_file = open(path, O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (task->m_file < 0 || fstat(task->m_file, &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_size < static_cast<off_t>(FIRMWARE_TAG_SIZE)) {
        return nullptr;
    }
    if (pread(task->m_file, task->m_tag, FIRMWARE_TAG_SIZE, 0) !=
        static_cast<ssize_t>(FIRMWARE_TAG_SIZE)) {
        return nullptr;
    }
    task->m_cancel = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (task->m_cancel < 0) {
        return nullptr;
    }
    task->m_mode = mode;
    task->m_size = static_cast<uint64_t>(info.st_size);
    task->m_address = login.Address();
    task->m_user = login.User();
    task->m_sessionId = login.SessionId();
    task->m_sessionKey = login.SessionKey();
    task->m_thread = std::thread([raw = task.get()] { raw->Run(); });
    return task;
}

CUpgradeTask::CUpgradeTask() {
    g_upgrades.fetch_add(1, std::memory_order_relaxed);
}

CUpgradeTask::~CUpgradeTask() {
    Stop();
    g_upgrades.fetch_sub(1, std::memory_order_relaxed);
    if (m_file >= 0) {
        close(m_file);
    }
    if (m_cancel >= 0) {
        close(m_cancel);
    }
    WipeSecret(m_sessionKey.data(), m_sessionKey.size());
}

void CUpgradeTask::Stop() {
    {
        std::lock_guard lock(m_changeMutex);
        m_cancelled.store(true);
    }
    m_changed.notify_all();
    if (m_thread.joinable()) {
        uint64_t one = 1;
        ssize_t written = write(m_cancel, &one, sizeof(one));
        (void)written;
        m_thread.join();
    }
}

void CUpgradeTask::SetProgress(int32_t value) {
    // A finished upgrade keeps its outcome.
    {
        std::lock_guard lock(m_changeMutex);
        int32_t current = m_progress.load();
        if (current == -1 || current >= 100 || current == value) {
            return;
        }
        m_progress.store(value);
    }
    m_changed.notify_all();
}

int32_t CUpgradeTask::WaitForProgress(int32_t seen, Clock::time_point until,
                                      std::stop_token stop) {
    std::unique_lock lock(m_changeMutex);
    m_changed.wait_until(lock, stop, until,
                         [&] { return m_progress.load() != seen || m_cancelled.load(); });
    return m_progress.load();
}

void CUpgradeTask::Run() {
    // sendfile has no MSG_NOSIGNAL: with SIGPIPE blocked on this thread, a
    // device that closes mid-transfer gives EPIPE instead of ending the
    // program. The signal stays pending on this thread and goes with it.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

    auto& settings = Settings();
    auto wait = settings.ConnectWait();
    int fd = ConnectWithin(m_address, wait, settings.connectTries.load(), m_cancel);
    if (fd < 0) {
        SetProgress(-1);
        return;
    }
    CFrameChannel channel(fd, m_cancel);
    // The smallest window's worth of send buffer: what a larger window has in
    // flight waits in the device's receive buffer. 4 MiB send buffers slowed
    // 64 upgrades at once to half the speed of plain copies.
    int sendBuffer = static_cast<int>(MIN_SEND_WINDOW);
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof(sendBuffer));
    if (!LoginTransfer(channel, m_user, m_sessionId, m_sessionKey, Clock::now() + wait)) {
        SetProgress(-1);
        return;
    }
    UpgradeStart start;
    start.mode = static_cast<uint32_t>(m_mode);
    start.size = m_size;
    std::memcpy(start.tag, m_tag, FIRMWARE_TAG_SIZE);
    auto deadline = Clock::now() + wait;
    if (!channel.Send(
            EncodeFrame(MSG_UPGRADE_START, ST_OK, UPGRADE_REQUEST_ID, EncodeUpgradeStart(start)),
            deadline)) {
        SetProgress(-1);
        return;
    }
    auto reply = channel.Receive(deadline);
    if (!reply || reply->header.type != (MSG_UPGRADE_START | REPLY_BIT) ||
        reply->header.status != ST_OK) {
        SetProgress(-1);
        return;
    }
    SetProgress(1);
    if (!Transfer(fd, channel)) {
        SetProgress(-1);
    }
}

// Streams the file and follows the device's progress until done or failed.
bool CUpgradeTask::Transfer(int fd, CFrameChannel& channel) {
    auto silence = Settings().TransferSilence();
    auto stall = Settings().TransferStall();
    // A chunk goes as its header and offset from this buffer, then its bytes
    // straight from the file (sendfile: no copy through this process).
    std::array<uint8_t, FRAME_HEADER_SIZE + CHUNK_PREFIX_SIZE> head{};
    size_t headSent = head.size();
    off_t chunkAt = 0;       // the file offset of the chunk's next byte to send
    size_t chunkLeft = 0;    // the chunk's bytes still to send
    uint64_t sent = 0;
    uint64_t confirmed = 0;
    auto lastHeard = Clock::now();
    // Any frame shows the device is there; only progress shows the upgrade
    // is moving. Each kind of progress only ever grows, up to a bound, so a
    // device cannot keep an upgrade open by repeating or undoing it.
    auto lastProgress = lastHeard;
    uint64_t progressBytes = 0;
    uint32_t phase = PHASE_RECEIVING;
    uint32_t percent = 0;
    CFrameReader& reader = channel.Reader();

    while (true) {
        // Frames that arrived with the start's reply come first.
        while (auto message = reader.Take()) {
            lastHeard = Clock::now();
            if (message->header.type == MSG_ERROR) {
                return false;
            }
            if (message->header.type != MSG_UPGRADE_PROGRESS) {
                continue;
            }
            auto progress = DecodeUpgradeProgress(message->payload);
            if (!progress || progress->confirmed > sent) {
                return false;
            }
            // The decoder has checked the phase and a percent of at most 100.
            bool installStep = progress->phase == PHASE_INSTALLING && progress->percent > percent;
            if (progress->confirmed > progressBytes || progress->phase > phase || installStep) {
                lastProgress = lastHeard;
                progressBytes = std::max(progressBytes, progress->confirmed);
                phase = std::max(phase, progress->phase);
                percent = installStep ? progress->percent : percent;
            }
            switch (progress->phase) {
                case PHASE_RECEIVING:
                    confirmed = std::max(confirmed, progress->confirmed);
                    SetProgress(static_cast<int32_t>(1 + 79 * confirmed / m_size));
                    break;
                case PHASE_INSTALLING:
                    SetProgress(static_cast<int32_t>(80 + 19 * progress->percent / 100));
                    break;
                case PHASE_DONE:
                    SetProgress(100);
                    return true;
                default:
                    return false;
            }
        }
        if (reader.Broken()) {
            return false;
        }

        bool haveFrame = headSent < head.size() || chunkLeft > 0;
        if (!haveFrame && sent < m_size && sent - confirmed < SendWindow()) {
            size_t length = static_cast<size_t>(std::min<uint64_t>(MAX_CHUNK_SIZE, m_size - sent));
            MessageHeader header;
            header.type = MSG_UPGRADE_CHUNK;
            header.requestId = UPGRADE_REQUEST_ID;
            header.length = static_cast<uint32_t>(CHUNK_PREFIX_SIZE + length);
            auto encoded = EncodeHeader(header);
            std::memcpy(head.data(), encoded.data(), encoded.size());
            for (size_t i = 0; i < CHUNK_PREFIX_SIZE; ++i) {
                head[FRAME_HEADER_SIZE + i] = static_cast<uint8_t>(sent >> (8 * i));
            }
            headSent = 0;
            chunkAt = static_cast<off_t>(sent);
            chunkLeft = length;
            sent += length;
            haveFrame = true;
        }

        if (m_cancelled.load()) {
            return false;
        }
        // Send without waiting while the socket takes bytes; wait only when
        // it is full or the window is.
        if (haveFrame) {
            ssize_t written;
            if (headSent < head.size()) {
                // MSG_MORE: the header leaves in one segment with the bytes.
                written = send(fd, head.data() + headSent, head.size() - headSent,
                               MSG_NOSIGNAL | MSG_MORE);
                if (written > 0) {
                    headSent += static_cast<size_t>(written);
                }
            } else {
                written = sendfile(fd, m_file, &chunkAt, chunkLeft);
                if (written == 0) {
                    return false;  // the file shrank under us
                }
                if (written > 0) {
                    chunkLeft -= static_cast<size_t>(written);
                }
            }
            if (written > 0) {
                continue;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                return false;
            }
        }
        auto now = Clock::now();
        auto timeout = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::min(lastHeard + silence, lastProgress + stall) - now);
        if (timeout.count() <= 0) {
            return false;  // the device has gone quiet, or stopped moving
        }
        pollfd fds[2] = {{fd, static_cast<short>(POLLIN | (haveFrame ? POLLOUT : 0)), 0},
                         {m_cancel, POLLIN, 0}};
        int ready = poll(fds, 2, static_cast<int>(timeout.count()) + 1);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0 || (fds[1].revents & POLLIN) != 0) {
            return false;
        }
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !Receive(fd, reader)) {
            return false;
        }
    }
}

// Reads what the device sent; false when it closed or failed.
bool CUpgradeTask::Receive(int fd, CFrameReader& reader) {
    uint8_t buffer[16384];
    ssize_t received = recv(fd, buffer, sizeof(buffer), 0);
    if (received == 0) {
        return false;  // dropped before done
    }
    if (received < 0) {
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    }
    reader.Feed(std::span<const uint8_t>(buffer, static_cast<size_t>(received)));
    return true;
}

}  // namespace lt::sdk
