/*
 * Remembers which devices a retry may tick and checks them against the working list afresh at each
 * question. Offer stores each pointer with its serial; the queries ask the list for the serial
 * again and compare. The pointers serve only as keys here, so they may outlive their devices.
 */
#include "jobs/batch_retry.h"

namespace lt::jobs {

void BatchRetry::Offer(const WorkingList& list, std::span<const CUpgradeDevice* const> devices) {
    m_devices.clear();
    for (const CUpgradeDevice* device : devices) {
        // Serial 0 stands for a device that is not listed.
        if (const uint64_t serial = list.SerialOf(device); serial != 0) {
            m_devices.emplace(device, serial);
        }
    }
}

bool BatchRetry::Offered(const WorkingList& list, const CUpgradeDevice* device) const {
    const auto found = m_devices.find(device);
    return found != m_devices.end() && list.SerialOf(device) == found->second;
}

size_t BatchRetry::Count(const WorkingList& list) const {
    size_t count = 0;
    for (const auto& [device, serial] : m_devices) {
        count += list.SerialOf(device) == serial ? 1 : 0;
    }
    return count;
}

std::vector<bool> BatchRetry::Ticks(const WorkingList& list) const {
    std::vector<bool> ticks;
    ticks.reserve(list.Count());
    for (const std::unique_ptr<CUpgradeDevice>& device : list.Devices()) {
        ticks.push_back(Offered(list, device.get()));
    }
    return ticks;
}

}  // namespace lt::jobs
