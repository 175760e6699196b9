/*
 * Runs device jobs on a small thread pool and turns the first Ctrl+C or SIGTERM into an orderly
 * stop. The workers take job numbers from a shared counter while the calling thread sleeps in poll
 * on two descriptors, one for signals and one that the last worker writes. BlockStopSignals has to
 * come before RunJobs, since a signalfd only receives signals that are blocked.
 */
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
    }
    m_wake.notify_all();
}

bool RunControl::WaitUntil(std::unique_lock<std::mutex>& lock, const std::function<bool()>& ready,
                           std::chrono::steady_clock::time_point deadline) {
    // The stop ends the wait too, so the result comes from asking ready() again: a job stopped
    // before its event gets false.
    m_wake.wait_until(lock, deadline, [&] { return m_stopped.load() || ready(); });
    return ready();
}

void BlockStopSignals() {
    sigset_t set = StopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

bool RunJobs(size_t count, int jobs, const std::function<void(size_t)>& job) {
    sigset_t signals = StopSignals();
    int signalFd = signalfd(-1, &signals, SFD_CLOEXEC);
    int doneFd = eventfd(0, EFD_CLOEXEC);

    std::atomic<size_t> next{0};
    std::atomic<size_t> running{0};
    auto worker = [&] {
        // next++ hands each index to one worker. An index drawn after the stop is dropped, so that
        // job never begins.
        for (size_t i = next++; i < count && !RunControl::Instance().Stopped(); i = next++) {
            job(i);
        }
        if (--running == 0 && doneFd >= 0) {
            uint64_t one = 1;
            (void)!write(doneFd, &one, sizeof one);
        }
    };
    // No more threads than jobs to do: 3 jobs at a limit of 16 give 3 threads, and a limit of 0
    // counts as 1.
    size_t threads = std::min(count, static_cast<size_t>(std::max(jobs, 1)));
    std::vector<std::thread> pool;
    running = threads;
    for (size_t t = 0; t < threads; ++t) {
        try {
            pool.emplace_back(worker);
        } catch (const std::system_error&) {
            // Fewer threads do the same work.
            --running;
        }
    }
    if (pool.empty()) {
        worker();
    }

    bool stopped = false;
    if (!pool.empty() && signalFd >= 0 && doneFd >= 0) {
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
            // Comes last because a second signal already pending is delivered here and must meet
            // the default action.
            pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
        }
    }
    for (std::thread& thread : pool) {
        thread.join();
    }
    if (signalFd >= 0) {
        close(signalFd);
    }
    if (doneFd >= 0) {
        close(doneFd);
    }
    return stopped;
}

}  // namespace lt::cli
