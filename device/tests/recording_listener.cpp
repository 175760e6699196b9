/*
 * Turns each listener callback into one entry of a shared event list and lets a test block until
 * that list looks as expected. The four callbacks go through Record, which appends under m_mutex
 * and then wakes the waiters. WaitForCount and WaitForStatus hand a condition to WaitFor, which
 * tests it on the live list under the same mutex, while StatusReports and Count work on the copy
 * that Events returns.
 */
#include "device/tests/recording_listener.h"

namespace lt::testing {

void RecordingListener::OnStatusChanged(CUpgradeDevice* device, int online) {
    Record(Report::Status, device, online);
}

void RecordingListener::OnUpgradeProgress(CUpgradeDevice* device, int progress) {
    Record(Report::Progress, device, progress);
}

void RecordingListener::OnNetworkChanged(CUpgradeDevice* device) {
    Record(Report::Network, device, device->Online());
}

void RecordingListener::OnDetailsFound(CUpgradeDevice* device) {
    Record(Report::Details, device, device->Online());
}

void RecordingListener::Record(Report report, CUpgradeDevice* device, int value) {
    // A read of the device: a use after free if it was destroyed.
    volatile uint16_t touch = device->Online();
    (void)touch;
    {
        std::lock_guard lock(m_mutex);
        // The lookup compares addresses only. A stray report is counted and still goes into
        // m_events.
        if (m_destroyed.count(device) != 0) {
            ++m_stray;
        }
        m_events.push_back({report, device, value});
    }
    m_changed.notify_all();
}

std::vector<ListenerEvent> RecordingListener::Events() const {
    std::lock_guard lock(m_mutex);
    return m_events;
}

std::vector<int> RecordingListener::StatusReports(const CUpgradeDevice* device) const {
    std::vector<int> values;
    for (const ListenerEvent& e : Events()) {
        if (e.report == Report::Status && e.device == device) {
            values.push_back(e.value);
        }
    }
    return values;
}

namespace {

// Takes the list as an argument because WaitForCount runs it with m_mutex already held; calling
// Events there would lock the same non-recursive mutex twice.
int CountIn(const std::vector<ListenerEvent>& events, Report report, const CUpgradeDevice* device) {
    int count = 0;
    for (const ListenerEvent& e : events) {
        count += e.report == report && e.device == device ? 1 : 0;
    }
    return count;
}

}  // namespace

int RecordingListener::Count(Report report, const CUpgradeDevice* device) const {
    return CountIn(Events(), report, device);
}

bool RecordingListener::WaitForCount(Report report, const CUpgradeDevice* device, int count,
                                     std::chrono::milliseconds timeout) const {
    return WaitFor(
        [&](const std::vector<ListenerEvent>& events) {
            return CountIn(events, report, device) == count;
        },
        timeout);
}

bool RecordingListener::WaitFor(
    const std::function<bool(const std::vector<ListenerEvent>&)>& condition,
    std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    // The condition is tested before the first wait, so reports that arrived earlier count and can
    // end the call at once.
    return m_changed.wait_for(lock, timeout, [&] { return condition(m_events); });
}

bool RecordingListener::WaitForStatus(const CUpgradeDevice* device,
                                      const std::vector<int>& expected,
                                      std::chrono::milliseconds timeout) const {
    return WaitFor(
        [&](const std::vector<ListenerEvent>& events) {
            std::vector<int> values;
            for (const ListenerEvent& e : events) {
                if (e.report == Report::Status && e.device == device) {
                    values.push_back(e.value);
                }
            }
            // The whole history must match: with {1, 0} expected, {1} keeps waiting, and so does
            // {1, 0, 1}.
            return values == expected;
        },
        timeout);
}

void RecordingListener::MarkCreated(const CUpgradeDevice* device) {
    std::lock_guard lock(m_mutex);
    // A new device can get the address of a freed one; without this erase its reports would count
    // as stray.
    m_destroyed.erase(device);
}

void RecordingListener::MarkDestroyed(const CUpgradeDevice* device) {
    std::lock_guard lock(m_mutex);
    m_destroyed.insert(device);
}

int RecordingListener::StrayReports() const {
    std::lock_guard lock(m_mutex);
    return m_stray;
}

}  // namespace lt::testing
