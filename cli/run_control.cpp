#include "cli/run_control.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace lt::cli {

namespace {

sigset_t StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

}  // namespace

RunControl& RunControl::Instance() {
    static RunControl control;
    return control;
}

void RunControl::Stop() {
    {
        // Under the lock, so that no waiter misses it between its check
        // and its wait.
        std::lock_guard lock(m_mutex);
        m_stopped.store(true);
        for (std::condition_variable* wake : m_waiting) {
            wake->notify_all();
        }
    }
    m_wake.notify_all();
}

bool RunControl::WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                           const std::function<bool()>& ready,
                           std::chrono::steady_clock::time_point deadline) {
    const auto waiting = m_waiting.insert(&wake);
    wake.wait_until(lock, deadline, [&] { return m_stopped.load() || ready(); });
    m_waiting.erase(waiting);
    return ready();
}

bool RunControl::WaitUntil(std::unique_lock<std::mutex>& lock, const std::function<bool()>& ready,
                           std::chrono::steady_clock::time_point deadline) {
    return WaitUntil(lock, m_wake, ready, deadline);
}

void BlockStopSignals() {
    sigset_t set = StopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

namespace {

// The threads of one RunJobs: each takes the next job until none is left,
// or until its job has handed its place to a new thread.
class JobPool {
public:
    JobPool(size_t count, const std::function<void(size_t)>& job, int doneFd)
        : m_count(count), m_job(job), m_doneFd(doneFd) {}

    // False when no thread could be made.
    bool Spawn() {
        ++m_running;
        try {
            std::lock_guard lock(m_mutex);
            m_threads.emplace_back([this] { Work(); });
            return true;
        } catch (const std::system_error&) {
            --m_running;
            return false;
        }
    }

    // In the calling thread, when no thread could be made at all.
    void WorkHere() {
        ++m_running;
        Work();
    }

    // Until every thread made, also those made meanwhile, has ended.
    void JoinAll() {
        while (true) {
            std::thread thread;
            {
                std::lock_guard lock(m_mutex);
                if (m_threads.empty()) {
                    return;
                }
                thread = std::move(m_threads.back());
                m_threads.pop_back();
            }
            thread.join();
        }
    }

    static thread_local JobPool* t_pool;
    static thread_local bool t_released;

    bool WorkLeft() const { return m_next.load() < m_count; }

private:
    void Work() {
        t_pool = this;
        for (size_t i = m_next++; i < m_count && !RunControl::Instance().Stopped(); i = m_next++) {
            t_released = false;
            m_job(i);
            if (t_released) {
                break;
            }
        }
        t_pool = nullptr;
        if (--m_running == 0 && m_doneFd >= 0) {
            uint64_t one = 1;
            (void)!write(m_doneFd, &one, sizeof one);
        }
    }

    const size_t m_count;
    const std::function<void(size_t)>& m_job;
    const int m_doneFd;
    std::atomic<size_t> m_next{0};
    std::atomic<size_t> m_running{0};
    std::mutex m_mutex;
    std::vector<std::thread> m_threads;
};

thread_local JobPool* JobPool::t_pool = nullptr;
thread_local bool JobPool::t_released = false;

}  // namespace

void ReleaseJobSlot() {
    JobPool* pool = JobPool::t_pool;
    if (pool == nullptr || JobPool::t_released) {
        return;
    }
    // With no job left to begin the thread ends after this job anyway.
    if (!pool->WorkLeft() || pool->Spawn()) {
        JobPool::t_released = true;
    }
}

bool RunJobs(size_t count, int jobs, const std::function<void(size_t)>& job) {
    sigset_t signals = StopSignals();
    int signalFd = signalfd(-1, &signals, SFD_CLOEXEC);
    int doneFd = eventfd(0, EFD_CLOEXEC);

    JobPool pool(count, job, doneFd);
    const size_t threads = std::min(count, static_cast<size_t>(std::max(jobs, 1)));
    size_t made = 0;
    for (size_t t = 0; t < threads; ++t) {
        // Fewer threads do the same work.
        made += pool.Spawn() ? 1 : 0;
    }
    if (made == 0) {
        pool.WorkHere();
    }

    bool stopped = false;
    if (made > 0 && signalFd >= 0 && doneFd >= 0) {
        pollfd waits[2] = {{signalFd, POLLIN, 0}, {doneFd, POLLIN, 0}};
        while (poll(waits, 2, -1) < 0) {
        }
        if (waits[0].revents & POLLIN) {
            signalfd_siginfo info;
            (void)!read(signalFd, &info, sizeof info);
            stopped = true;
            std::fprintf(stderr, "lan-trevisk-cli: stopping; logging out of every device\n");
            RunControl::Instance().Stop();
            // A second Ctrl+C ends the process without waiting.
            signal(SIGINT, SIG_DFL);
            signal(SIGTERM, SIG_DFL);
            pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
        }
    }
    pool.JoinAll();
    if (signalFd >= 0) {
        close(signalFd);
    }
    if (doneFd >= 0) {
        close(doneFd);
    }
    return stopped;
}

}  // namespace lt::cli
