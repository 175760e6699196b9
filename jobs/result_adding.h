#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>

#include "discovery/device_record.h"
#include "discovery/protocol_kind.h"
#include "jobs/search_session.h"
#include "jobs/upgrade_batch.h"
#include "jobs/working_list.h"

namespace lt::jobs {

// A search result to list, with the protocol it was found by.
struct ResultToAdd {
    DeviceRecord record{};
    lt::discovery::ProtocolKind protocol = lt::discovery::ProtocolKind::Native;
};

// What the listing of search results tells its owner, on the owner's thread.
class ResultAddingListener {
public:
    virtual ~ResultAddingListener() = default;
    // `device`, made for a result, is listed last; its status thread starts
    // with the working list's per-turn starts.
    virtual void OnResultListed(const CUpgradeDevice& device) = 0;
    // A listed device with a result's MAC took the result's address instead
    // of a second listing.
    virtual void OnListedDeviceMoved(const MovedDevice& move) = 0;
};

// The ticked search results on their way into the working list: building a
// device and its row takes a while, so a thousand results are listed
// ADDS_PER_TURN a turn of the owner's thread and the owner keeps answering.
// Each is checked again at its turn: something else may have listed its
// address meanwhile, or its device may be listed at another address, which
// then follows it (unless a batch runs: a batch's devices keep the
// addresses it started them on). Owner's thread only.
class ResultAdding {
public:
    static constexpr size_t ADDS_PER_TURN = 64;

    ResultAdding(WorkingList& list, const UpgradeBatch& batch, ResultAddingListener& listener,
                 PostToOwner post);
    ResultAdding(const ResultAdding&) = delete;
    ResultAdding& operator=(const ResultAdding&) = delete;

    // Queues, with this login, each of `results` whose address is neither
    // listed nor queued already (nor earlier among `results`); the number
    // queued. With none queued before, the first ADDS_PER_TURN are listed
    // at once and the rest over the next turns; otherwise they follow those
    // of the earlier call.
    size_t Add(std::span<const ResultToAdd> results, std::string_view user,
               std::string_view password);
    // The results queued and not listed yet.
    size_t Pending() const { return m_pending.size(); }
    // Drops the results not listed yet: the list they were for goes.
    void Clear();

private:
    struct Queued {
        ResultToAdd result;
        std::string user;
        std::string password;
    };
    void ListSome();

    WorkingList& m_list;
    const UpgradeBatch& m_batch;
    ResultAddingListener& m_listener;
    PostToOwner m_post;
    std::deque<Queued> m_pending;
    // A turn posted before a Clear lists nothing of what came after it.
    uint64_t m_generation = 0;
};

}  // namespace lt::jobs
