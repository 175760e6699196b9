#pragma once

// The owner's thread of a part in a test: the test's own thread, which runs
// what the part's workers post to it while it waits for a state.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "jobs/search_session.h"
#include "jobs/upgrade_batch.h"
#include "jobs/working_list.h"

namespace lt::jobstest {

class OwnerThread {
public:
    // What a part posts through; false once the owner is gone.
    lt::jobs::PostToOwner Poster() {
        return [this](std::function<void()> work) { return Post(std::move(work)); };
    }
    bool Post(std::function<void()> work) {
        std::lock_guard lock(m_mutex);
        if (m_gone) {
            return false;
        }
        m_queue.push_back(std::move(work));
        m_posted.notify_all();
        return true;
    }
    // From now on posts fail and what is queued is dropped, as the window's
    // poster does once the window is gone.
    void Leave() {
        std::lock_guard lock(m_mutex);
        m_gone = true;
        m_queue.clear();
    }
    // Runs what is posted until `done` holds (true) or `limit` passes.
    bool RunUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            std::unique_lock lock(m_mutex);
            if (!m_posted.wait_until(lock, deadline, [this] { return !m_queue.empty(); })) {
                return done();
            }
            std::function<void()> work = std::move(m_queue.front());
            m_queue.pop_front();
            lock.unlock();
            work();
        }
        return true;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_posted;
    std::deque<std::function<void()>> m_queue;
    bool m_gone = false;
};

// A working list's listener for tests whose devices never log in: no
// status thread waits to be retried there.
struct NoStatusRetries : lt::jobs::WorkingListListener {
    void OnStatusThreadsWaiting() override {}
};

// Worker threads that the test joins at its end.
class Workers {
public:
    ~Workers() { JoinAll(); }
    void JoinAll() {
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(m_mutex);
            threads.swap(m_threads);
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
    }
    lt::jobs::RunOnWorker Runner() {
        return [this](std::function<void()> work) {
            std::lock_guard lock(m_mutex);
            m_threads.emplace_back(std::move(work));
        };
    }

private:
    std::mutex m_mutex;
    std::vector<std::thread> m_threads;
};

}  // namespace lt::jobstest
