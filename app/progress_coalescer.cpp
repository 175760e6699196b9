/*
 * Gathers progress reports from any thread under one mutex and passes them to the UI thread in
 * batches. Add replaces a key's waiting step or appends a new entry, and keeps at most one Flush
 * of each kind outstanding. Either kind of Flush takes everything waiting, so the other may find
 * nothing left.
 */
#include "app/progress_coalescer.h"

#include <algorithm>
#include <utility>

namespace {

bool IsEnd(int progress) {
    return progress == -1 || progress >= 100;
}

}  // namespace

CProgressCoalescer::CProgressCoalescer(CUiPoster poster, std::chrono::milliseconds interval,
                                       Show show)
    : m_poster(std::move(poster)), m_interval(interval), m_show(std::move(show)) {}

size_t CProgressCoalescer::KeyHash::operator()(const Key& key) const {
    return std::hash<const void*>()(key.device) ^ std::hash<uint64_t>()(key.serial);
}

void CProgressCoalescer::Add(const ProgressReport& report) {
    const bool end = IsEnd(report.progress);
    const Key key{report.device, report.serial};
    bool postEnd = false;
    bool timeSteps = false;
    std::chrono::milliseconds delay{0};
    {
        std::lock_guard lock(m_mutex);
        auto open = m_open.find(key);
        if (open != m_open.end()) {
            // Overwriting in place keeps the order of first reports: steps 10, 20 and 30 leave one
            // entry holding 30.
            m_pending[open->second] = report;
        } else {
            m_pending.push_back(report);
            open = m_open.emplace(key, m_pending.size() - 1).first;
        }
        if (end) {
            // With the key closed, a later report is appended after the end instead of replacing
            // it.
            m_open.erase(open);
            postEnd = !m_endQueued;
            m_endQueued = true;
        } else if (!m_endQueued && !m_stepsTimed) {
            timeSteps = true;
            m_stepsTimed = true;
            const auto due = m_lastShown + m_interval;
            const auto now = Clock::now();
            // Rounded up so that the timer does not run before the interval is over: 0.4 ms left
            // waits 1 ms.
            delay = due > now ? std::chrono::ceil<std::chrono::milliseconds>(due - now)
                              : std::chrono::milliseconds(0);
        }
    }
    // A poster whose context is gone drops the work; then nothing more is
    // shown either, so the flags may stay set.
    if (postEnd) {
        (void)m_poster.Post([this] { Flush(false); });
    } else if (timeSteps) {
        (void)m_poster.PostAfter(delay, [this] { Flush(true); });
    }
}

void CProgressCoalescer::Flush(bool timed) {
    std::vector<ProgressReport> reports;
    {
        std::lock_guard lock(m_mutex);
        reports.swap(m_pending);
        // These are indexes into the vector just emptied, so both must change under one lock.
        m_open.clear();
        (timed ? m_stepsTimed : m_endQueued) = false;
        m_lastShown = Clock::now();
    }
    if (!reports.empty()) {
        m_show(reports);
    }
}
