#include "devsim/event_loop.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace lt::devsim {

namespace {
// Marks the wake-up descriptor in epoll's data field.
Watched* const WAKE_TARGET = nullptr;
}  // namespace

EventLoop::EventLoop() {
    m_epoll = epoll_create1(EPOLL_CLOEXEC);
    m_wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_epoll >= 0 && m_wake >= 0) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.ptr = WAKE_TARGET;
        epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &event);
    }
}

EventLoop::~EventLoop() {
    // Objects waiting to be freed may still stop their timers.
    m_graveyard.clear();
    m_unlockedGraveyard.clear();
    if (m_wake >= 0) {
        close(m_wake);
    }
    if (m_epoll >= 0) {
        close(m_epoll);
    }
}

bool EventLoop::Watch(int fd, uint32_t events, Watched* target) {
    epoll_event event{};
    event.events = events;
    event.data.ptr = target;
    return epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event) == 0;
}

bool EventLoop::Modify(int fd, uint32_t events, Watched* target) {
    epoll_event event{};
    event.events = events;
    event.data.ptr = target;
    return epoll_ctl(m_epoll, EPOLL_CTL_MOD, fd, &event) == 0;
}

void EventLoop::Unwatch(int fd, Watched* target) {
    epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
    // Events already fetched may still carry this pointer; the entry makes Dispatch skip them.
    ++m_dropped[target];
}

EventLoop::TimerId EventLoop::AddTimer(std::chrono::milliseconds delay,
                                       std::function<void()> callback, const Watched* owner) {
    TimerId id = m_nextTimer++;
    Clock::time_point due = Clock::now() + delay;
    m_due.emplace(due, id);
    m_timers.emplace(id, Timer{due, std::move(callback), owner});
    // The loop may be in a wait computed before this timer existed and would oversleep it.
    Wake();
    return id;
}

void EventLoop::CancelTimer(TimerId id) {
    auto it = m_timers.find(id);
    if (it == m_timers.end()) {
        return;
    }
    // Several timers can share one due time, so the entry is picked by id.
    auto range = m_due.equal_range(it->second.due);
    for (auto due = range.first; due != range.second; ++due) {
        if (due->second == id) {
            m_due.erase(due);
            break;
        }
    }
    m_timers.erase(it);
}

void EventLoop::DeleteLater(std::unique_ptr<Watched> target) {
    // An owned timer would later call into a freed object. Ids are collected first because
    // CancelTimer erases from the map being walked.
    std::vector<TimerId> owned;
    for (const auto& [id, timer] : m_timers) {
        if (timer.owner == target.get()) {
            owned.push_back(id);
        }
    }
    for (TimerId id : owned) {
        CancelTimer(id);
    }
    m_graveyard.push_back(std::move(target));
}

void EventLoop::DeleteUnlocked(std::shared_ptr<void> object) {
    m_unlockedGraveyard.push_back(std::move(object));
    Wake();
}

void EventLoop::Wake() {
    uint64_t one = 1;
    ssize_t written = write(m_wake, &one, sizeof one);
    (void)written;  // a full counter already means "wake up"
}

int EventLoop::WaitMilliseconds(std::chrono::milliseconds maxWait) const {
    auto wait = maxWait;
    if (!m_due.empty()) {
        // Rounds up: with 0.4 ms left it waits 1 ms, where 0 would spin until the timer is due. An
        // overdue timer gives a negative value, returned as 0.
        auto untilDue =
            std::chrono::ceil<std::chrono::milliseconds>(m_due.begin()->first - Clock::now());
        if (untilDue < wait) {
            wait = untilDue;
        }
    }
    return wait.count() < 0 ? 0 : static_cast<int>(wait.count());
}

int EventLoop::Poll(int timeoutMs) {
    int count = epoll_wait(m_epoll, m_events, static_cast<int>(std::size(m_events)), timeoutMs);
    // An interrupted wait returns -1 and counts as no events.
    return count < 0 ? 0 : count;
}

void EventLoop::Dispatch(int count) {
    for (int i = 0; i < count; ++i) {
        Watched* target = static_cast<Watched*>(m_events[i].data.ptr);
        if (target == WAKE_TARGET) {
            // Reading resets the counter; otherwise epoll would report the descriptor again at
            // once.
            uint64_t value = 0;
            ssize_t got = read(m_wake, &value, sizeof value);
            (void)got;
            continue;
        }
        if (!m_dropped.empty() && m_dropped.count(target) != 0) {
            continue;
        }
        target->OnEvents(m_events[i].events);
    }
}

void EventLoop::RunDueTimers() {
    Clock::time_point now = Clock::now();
    // Timers added by a callback wait for the next batch, so a zero delay
    // cannot starve the sockets.
    std::vector<TimerId> due;
    for (auto it = m_due.begin(); it != m_due.end() && it->first <= now; ++it) {
        due.push_back(it->second);
    }
    for (TimerId id : due) {
        auto it = m_timers.find(id);
        if (it == m_timers.end()) {
            continue;  // cancelled by an earlier callback of this batch
        }
        // Moved out and unregistered before the call, so the callback can add or cancel timers
        // without destroying the function being executed.
        std::function<void()> callback = std::move(it->second.callback);
        CancelTimer(id);
        callback();
    }
}

}  // namespace lt::devsim
