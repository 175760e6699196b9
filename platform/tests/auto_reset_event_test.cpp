/*
 * Checks that a signal is taken once, both on one thread and across two.
 */
#include "platform/auto_reset_event.h"

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;

TEST(AutoResetEvent, ResetsWhenTaken) {
    lt::AutoResetEvent event;
    EXPECT_FALSE(event.TryTake());
    event.Signal();
    event.Signal();  // a second signal does not stack
    EXPECT_TRUE(event.TryTake());
    EXPECT_FALSE(event.TryTake());
    EXPECT_FALSE(event.WaitFor(10ms));
}

TEST(AutoResetEvent, WakesAWaiterOnAnotherThread) {
    lt::AutoResetEvent event;
    std::thread signaller([&] {
        std::this_thread::sleep_for(20ms);
        event.Signal();
    });
    // The signal comes after about 20 ms; the 5 s limit only bounds a failing run.
    EXPECT_TRUE(event.WaitFor(5s));
    signaller.join();
}
