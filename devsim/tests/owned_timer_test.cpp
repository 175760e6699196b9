/*
 * Checks that a timer tied to an owner runs once per start, and not at all after that owner is
 * handed to DeleteLater or destroyed. Each test starts timers of 1 ms on a loop of its own, drives
 * that loop by hand for 30 ms through RunFor, then reads the counters its callbacks raise.
 */
#include <gtest/gtest.h>

#include <memory>
#include <mutex>

#include "devsim/event_loop.h"
#include "devsim/owned_timer.h"

namespace lt::devsim {
namespace {

struct Owner : Watched {
    explicit Owner(EventLoop& loop) : timer(loop, *this) {}
    void OnEvents(uint32_t) override {}
    OwnedTimer timer;
};

// Runs batches until every timer due within `span` had its turn.
void RunFor(EventLoop& loop, std::chrono::milliseconds span) {
    // RunOnce works with the caller's lock; the mutex can be local because a single thread drives
    // the loop here.
    std::mutex mutex;
    std::unique_lock lock(mutex);
    auto end = EventLoop::Clock::now() + span;
    while (EventLoop::Clock::now() < end) {
        loop.RunOnce(lock, std::chrono::milliseconds(5));
    }
}

TEST(OwnedTimerTest, RunsOnceAndRestartReplacesThePendingRun) {
    EventLoop loop;
    Owner owner(loop);
    int first = 0;
    int second = 0;
    owner.timer.Start(std::chrono::milliseconds(1), [&] { ++first; });
    owner.timer.Start(std::chrono::milliseconds(1), [&] { ++second; });
    RunFor(loop, std::chrono::milliseconds(30));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
}

TEST(OwnedTimerTest, NeverRunsOnceItsOwnerIsReleasedOrGone) {
    EventLoop loop;
    int ran = 0;
    auto released = std::make_unique<Owner>(loop);
    released->timer.Start(std::chrono::milliseconds(1), [&] { ++ran; });
    // Also a plain timer of the owner, added without an OwnedTimer.
    loop.AddTimer(
        std::chrono::milliseconds(1), [&] { ++ran; }, released.get());
    // Has to come after released.get() above, since the move leaves the pointer null.
    loop.DeleteLater(std::move(released));
    {
        Owner destroyed(loop);
        destroyed.timer.Start(std::chrono::milliseconds(1), [&] { ++ran; });
    }
    int unowned = 0;
    // A control without an owner: it has to run, or the count of 0 for the others would prove
    // nothing.
    loop.AddTimer(std::chrono::milliseconds(1), [&] { ++unowned; });
    RunFor(loop, std::chrono::milliseconds(30));
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(unowned, 1);
}

}  // namespace
}  // namespace lt::devsim
