#include "jobs/time_left.h"

#include <algorithm>

namespace lt::jobs {

void TimeLeft::Start(uint64_t fileBytes, size_t devices, Clock::time_point now) {
    m_fileBytes = fileBytes;
    m_total = fileBytes * devices;
    m_sent = 0;
    m_started = now;
    m_sentBy.clear();
}

void TimeLeft::Progress(const CUpgradeDevice* device, int progress, int fileTaken) {
    fileTaken = std::max(fileTaken, 1);
    const uint64_t share = static_cast<uint64_t>(std::clamp(progress, 0, fileTaken));
    const uint64_t sent = m_fileBytes * share / static_cast<uint64_t>(fileTaken);
    uint64_t& before = m_sentBy[device];
    // Progress only grows; a late report of a lower value changes nothing.
    if (sent > before) {
        m_sent += sent - before;
        before = sent;
    }
}

void TimeLeft::Drop(const CUpgradeDevice* device) {
    const auto found = m_sentBy.find(device);
    const uint64_t sent = found != m_sentBy.end() ? found->second : 0;
    // What it sent stays in the rate; what it will not send leaves the total.
    if (m_total >= m_fileBytes) {
        m_total -= m_fileBytes - sent;
    }
    m_sentBy[device] = m_fileBytes;
}

std::optional<std::chrono::seconds> TimeLeft::Left(Clock::time_point now) const {
    const auto elapsed = std::chrono::duration<double>(now - m_started).count();
    if (m_sent == 0 || m_sent >= m_total || elapsed <= 0) {
        return std::nullopt;
    }
    const double rate = static_cast<double>(m_sent) / elapsed;
    const double left = static_cast<double>(m_total - m_sent) / rate;
    return std::chrono::seconds(static_cast<long long>(left + 0.5));
}

}  // namespace lt::jobs
