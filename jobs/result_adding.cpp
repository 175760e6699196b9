/*
 * Lists search results in portions. Add filters and queues them, and ListSome takes a portion from
 * the front and posts itself until the queue is empty. Only one chain of turns does work at a
 * time: Add starts one only when nothing was queued, and Clear changes the generation, which makes
 * an older turn do nothing.
 */
#include "jobs/result_adding.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <unordered_set>

#include "jobs/device_protocols.h"

using lt::discovery::FieldText;

namespace lt::jobs {

ResultAdding::ResultAdding(WorkingList& list, const UpgradeBatch& batch,
                           ResultAddingListener& listener, PostToOwner post)
    : m_list(list), m_batch(batch), m_listener(listener), m_post(std::move(post)) {}

size_t ResultAdding::Add(std::span<const ResultToAdd> results, std::string_view user,
                         std::string_view password) {
    // The listed and queued addresses, looked up once per result: a
    // thousand results against a thousand devices must not cost a million
    // compares.
    std::unordered_set<std::string> listed;
    for (const std::unique_ptr<CUpgradeDevice>& device : m_list.Devices()) {
        listed.emplace(FieldText(device->RecordCopy().ip));
    }
    for (const Queued& pending : m_pending) {
        listed.emplace(FieldText(pending.result.record.ip));
    }
    // Read before the loop fills the queue: if something waited already, a posted turn will reach
    // the new entries too.
    const bool addingAlready = !m_pending.empty();
    size_t queued = 0;
    for (const ResultToAdd& result : results) {
        // The insertion both tests and records the address, so a repeat within `results` is
        // skipped as well.
        if (!listed.emplace(FieldText(result.record.ip)).second) {
            continue;
        }
        m_pending.push_back(Queued{result, std::string(user), std::string(password)});
        ++queued;
    }
    if (queued != 0 && !addingAlready) {
        ListSome();
    }
    return queued;
}

void ResultAdding::Clear() {
    m_pending.clear();
    ++m_generation;
}

void ResultAdding::ListSome() {
    // With 150 queued, the turns list 64, 64 and 22.
    const size_t count = std::min(ADDS_PER_TURN, m_pending.size());
    for (size_t i = 0; i < count; ++i) {
        const Queued& pending = m_pending[i];
        const DeviceRecord& record = pending.result.record;
        if (m_list.IsListed(record)) {
            continue;
        }
        if (CUpgradeDevice* listed = m_list.ListedWithMac(record)) {
            if (!m_batch.IsRunning()) {
                if (std::optional<MovedDevice> move = m_list.MoveTo(*listed, record)) {
                    m_listener.OnListedDeviceMoved(*move);
                }
            }
            continue;
        }
        auto device = std::make_unique<CUpgradeDevice>(ProtocolFor(pending.result.protocol));
        device->SetRecord(record);
        device->SetCredentials(pending.user, pending.password);
        // Stays valid after the move below, which hands over the pointer and leaves the object in
        // place.
        const CUpgradeDevice& added = *device;
        // Many devices at once: their threads are started after this turn.
        m_list.Append(std::move(device), false);
        m_listener.OnResultListed(added);
    }
    // Erased only after the loop, whose references point into the queue.
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(count));
    if (!m_pending.empty()) {
        m_post([this, generation = m_generation] {
            if (generation == m_generation) {
                ListSome();
            }
        });
    }
}

}  // namespace lt::jobs
