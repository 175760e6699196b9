#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <utility>

#include "toolkit/ui_thread.h"

namespace lt::ui {

// Runs `work` on a thread of its own and hands its result to `done` on the
// UI thread through `poster`; when the poster's context has gone by then,
// `done` is dropped and never runs. `work` must not touch UI state nor
// anything that may be freed while it runs: give it copied values. Every
// call runs; the end of the program waits for them (WaitForBackgroundWork).
template <typename Result>
void RunInBackground(const CUiPoster& poster, std::function<Result()> work,
                     std::function<void(Result)> done);

// For the end of the program, once the logins are closed (which ends the
// SDK calls in progress): waits up to `limit` for the work still running.
// True when none is left.
[[nodiscard]] bool WaitForBackgroundWork(std::chrono::milliseconds limit);

// The number of works started and not yet ended, for tests.
int BackgroundWorkRunning();

namespace detail {
// Runs `job` on a detached thread that is counted from this call until it
// has ended. The thread is made by a starter thread, never by the caller;
// when none can be made, the job runs on the starter thread (or, when not
// even that exists, on the calling thread).
void StartCounted(std::function<void()> job);
}  // namespace detail

template <typename Result>
void RunInBackground(const CUiPoster& poster, std::function<Result()> work,
                     std::function<void(Result)> done) {
    detail::StartCounted(
        [poster, work = std::move(work), done = std::move(done)]() mutable {
            // Both are dropped when the context has gone.
            poster.Post([result = work(), done = std::move(done)]() mutable {
                done(std::move(result));
            });
        });
}

}  // namespace lt::ui
