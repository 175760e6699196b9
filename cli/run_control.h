#pragma once

#include <chrono>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <unordered_set>

namespace lt::cli {

// What every device job waits on: its own events (reported by connection
// threads under Mutex(), followed by Notify(wake) of the job's own wake)
// and the stop that Ctrl+C or SIGTERM brings, which wakes every waiter.
// One lock for all jobs, held only to note and take reports; each job waits
// on a wake of its own, so that a report wakes its job alone, not the
// thousand others waiting for their cameras.
class RunControl {
public:
    static RunControl& Instance();

    std::mutex& Mutex() { return m_mutex; }
    void Notify(std::condition_variable& wake) { wake.notify_all(); }

    // Also callable while holding Mutex().
    bool Stopped() const { return m_stopped.load(); }
    void Stop();

    // Waits, holding `lock` on Mutex(), until `ready()` or the stop or
    // `deadline`, woken by Notify(wake) and by the stop. True when `ready()`
    // holds.
    bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                   const std::function<bool()>& ready,
                   std::chrono::steady_clock::time_point deadline);
    // The same for a wait that only the stop or `deadline` ends.
    bool WaitUntil(std::unique_lock<std::mutex>& lock, const std::function<bool()>& ready,
                   std::chrono::steady_clock::time_point deadline);

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    // The wakes of the waits in progress, for the stop; under m_mutex.
    std::unordered_multiset<std::condition_variable*> m_waiting;
    std::atomic<bool> m_stopped{false};
};

// Blocks SIGINT and SIGTERM in the calling thread and in every thread made
// after it, so that RunJobs alone receives them. Call before the first
// thread is made.
void BlockStopSignals();

// Runs `job(i)` for i in [0, count) on at most `jobs` threads at once and
// returns when every job has ended. A stop signal meanwhile stops the run:
// jobs that have not begun never begin, running ones see Stopped() and end
// (each within its own bounded wait); a second signal ends the process at
// once. True when the run was stopped so.
bool RunJobs(size_t count, int jobs, const std::function<void(size_t)>& job);

// Called by a job of RunJobs whose remaining work is only a wait, not the
// work that `jobs` bounds (a transfer): a new thread takes the next job now,
// and this one ends with its job. Elsewhere, or once more, it does nothing.
void ReleaseJobSlot();

}  // namespace lt::cli
