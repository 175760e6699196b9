#include "ui/background_work.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace lt::ui {
namespace {

struct Counter {
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0;
};

// Never destroyed: a detached work may end while static destructors run.
Counter& TheCounter() {
    static Counter* counter = new Counter;
    return *counter;
}

using Job = std::shared_ptr<std::function<void()>>;

// Makes the works' threads, so that the caller (the UI thread) never does:
// a thread's stack takes the process's memory-map lock, which a busy
// program's other threads can hold for many milliseconds.
struct Starter {
    std::mutex mutex;
    std::condition_variable queued;
    std::deque<Job> jobs;
    bool running = false;
};

// Never destroyed, like the counter: its thread waits on it to the end.
Starter& TheStarter() {
    static Starter* starter = new Starter;
    return *starter;
}

void RunCounted(const Job& job) {
    Counter& counter = TheCounter();
    (*job)();
    // What the job captured goes before the count says it has ended.
    *job = nullptr;
    {
        std::lock_guard lock(counter.mutex);
        --counter.running;
    }
    counter.ended.notify_all();
}

void StartThreads(Starter& starter) {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(starter.mutex);
            starter.queued.wait(lock, [&] { return !starter.jobs.empty(); });
            job = std::move(starter.jobs.front());
            starter.jobs.pop_front();
        }
        try {
            std::thread(RunCounted, job).detach();
        } catch (const std::system_error&) {
            // No thread to be had: slower, but the work is not lost.
            RunCounted(job);
        }
    }
}

}  // namespace

namespace detail {

void StartCounted(std::function<void()> job) {
    Counter& counter = TheCounter();
    {
        std::lock_guard lock(counter.mutex);
        ++counter.running;
    }
    auto shared = std::make_shared<std::function<void()>>(std::move(job));
    Starter& starter = TheStarter();
    {
        std::lock_guard lock(starter.mutex);
        if (!starter.running) {
            try {
                std::thread(StartThreads, std::ref(starter)).detach();
                starter.running = true;
            } catch (const std::system_error&) {
                // Tried again with the next work; this one runs here.
            }
        }
        if (starter.running) {
            starter.jobs.push_back(std::move(shared));
        }
    }
    if (shared) {
        RunCounted(shared);
        return;
    }
    starter.queued.notify_one();
}

}  // namespace detail

bool WaitForBackgroundWork(std::chrono::milliseconds limit) {
    Counter& counter = TheCounter();
    std::unique_lock lock(counter.mutex);
    return counter.ended.wait_for(lock, limit, [&] { return counter.running == 0; });
}

int BackgroundWorkRunning() {
    Counter& counter = TheCounter();
    std::lock_guard lock(counter.mutex);
    return counter.running;
}

}  // namespace lt::ui
