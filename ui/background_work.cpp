#include "ui/background_work.h"

#include <condition_variable>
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

}  // namespace

namespace detail {

void StartCounted(std::function<void()> job) {
    Counter& counter = TheCounter();
    {
        std::lock_guard lock(counter.mutex);
        ++counter.running;
    }
    auto shared = std::make_shared<std::function<void()>>(std::move(job));
    auto run = [&counter](std::shared_ptr<std::function<void()>> body) {
        (*body)();
        // What the job captured goes before the count says it has ended.
        body.reset();
        {
            std::lock_guard lock(counter.mutex);
            --counter.running;
        }
        counter.ended.notify_all();
    };
    try {
        std::thread(run, shared).detach();
        shared.reset();
    } catch (const std::system_error&) {
        // No thread to be had: slower, but the work is not lost.
        run(std::move(shared));
    }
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
