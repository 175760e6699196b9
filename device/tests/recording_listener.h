#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <vector>

#include "device/listener.h"
#include "device/upgrade_device.h"

namespace lt::testing {

enum class Report { Status, Progress, Network, Details };

struct ListenerEvent {
    Report report;
    CUpgradeDevice* device;
    int value;  // online, or progress; m_online at the time for the others
};

// Records every report, for tests to wait on and inspect. Each report also
// reads the reporting device, so that a report about a freed device shows up
// under AddressSanitizer; and a report about a device the test has marked
// destroyed is counted as stray.
class RecordingListener : public CListener {
public:
    void OnStatusChanged(CUpgradeDevice* device, int online) override;
    void OnUpgradeProgress(CUpgradeDevice* device, int progress) override;
    void OnNetworkChanged(CUpgradeDevice* device) override;
    void OnDetailsFound(CUpgradeDevice* device) override;

    std::vector<ListenerEvent> Events() const;
    // The online values reported for `device`, in order.
    std::vector<int> StatusReports(const CUpgradeDevice* device) const;
    int Count(Report report, const CUpgradeDevice* device) const;
    // Waits until `device` has made `count` reports of the kind.
    bool WaitForCount(Report report, const CUpgradeDevice* device, int count,
                      std::chrono::milliseconds timeout) const;
    // Waits until `condition` holds for the events (called under the
    // listener's lock: it must not call the listener); false on timeout.
    bool WaitFor(const std::function<bool(const std::vector<ListenerEvent>&)>& condition,
                 std::chrono::milliseconds timeout) const;
    // Waits until the online values of `device` are exactly `expected`.
    bool WaitForStatus(const CUpgradeDevice* device, const std::vector<int>& expected,
                       std::chrono::milliseconds timeout) const;

    void MarkCreated(const CUpgradeDevice* device);
    void MarkDestroyed(const CUpgradeDevice* device);
    int StrayReports() const;

private:
    void Record(Report report, CUpgradeDevice* device, int value);

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<ListenerEvent> m_events;
    std::set<const CUpgradeDevice*> m_destroyed;
    int m_stray = 0;
};

}  // namespace lt::testing
