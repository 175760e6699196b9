#pragma once

#include <algorithm>
#include <functional>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

// How long the UI thread's event loop was held up: a timer that fires at
// every turn of the loop measures the longest gap between two turns.
struct LoopWatch {
    double maxGapMs = 0;
    double totalMs = 0;
    bool done = false;  // `done` held before the limit
};

// Runs `start` (when given) from inside the loop, then the loop until `done`
// holds or `limitMs` have passed. The gaps include `start` itself and any
// modal loop it opens: it runs from a timer of its own, so the tick goes on.
inline LoopWatch WatchLoop(const std::function<void()>& start, const std::function<bool()>& done,
                           int limitMs) {
    LoopWatch watch;
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(0);
    QEventLoop loop;
    bool started = !start;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        watch.maxGapMs = std::max(watch.maxGapMs, static_cast<double>(now - last) / 1e6);
        last = now;
        if (!started) {
            return;
        }
        if (done()) {
            watch.done = true;
            loop.quit();
        } else if (clock.elapsed() > limitMs) {
            loop.quit();
        }
    });
    tick.start();
    if (start) {
        QTimer::singleShot(0, [&] {
            start();
            started = true;
        });
    }
    loop.exec();
    watch.totalMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    return watch;
}
