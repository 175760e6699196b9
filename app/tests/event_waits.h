#pragma once

#include <chrono>
#include <functional>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>

// Waits on the UI thread that keep its events running, for the window tests
// and the end-to-end driver alike.
namespace lt::apptest {

constexpr std::chrono::milliseconds WAIT_LIMIT{15000};

// Runs the UI thread's events until `condition` holds; false after `limit`.
inline bool WaitFor(const std::function<bool()>& condition,
                    std::chrono::milliseconds limit = WAIT_LIMIT) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > limit.count()) {
            return false;
        }
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    return true;
}

// Runs the UI thread's events for a while (to show that something does not
// happen).
inline void RunEventsFor(std::chrono::milliseconds time) {
    WaitFor([] { return false; }, time);
}

}  // namespace lt::apptest
