#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "jobs/working_list.h"

namespace lt::jobs {

// The devices of an ended upgrade batch that its retry takes up again: the
// ones that failed, were cancelled or never started. Each is kept with its
// listing's serial, so that a device removed since, or listed again (a new
// listing, perhaps at the same address in memory), is never ticked for a
// batch it was not part of. Owner's thread only.
class BatchRetry {
public:
    // Offers a retry of `devices` (those of them listed in `list` now);
    // what was offered before is forgotten.
    void Offer(const WorkingList& list, std::span<const CUpgradeDevice* const> devices);
    void Withdraw() { m_devices.clear(); }
    // How many devices a retry would tick now.
    size_t Count(const WorkingList& list) const;

    // One flag per row of `list`: true for a device the retry ticks, false
    // for every other row.
    std::vector<bool> Ticks(const WorkingList& list) const;

private:
    bool Offered(const WorkingList& list, const CUpgradeDevice* device) const;

    std::unordered_map<const CUpgradeDevice*, uint64_t> m_devices;
};

}  // namespace lt::jobs
