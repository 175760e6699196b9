#include "jobs/working_list.h"

#include <algorithm>
#include <cstring>

#include "jobs/device_protocols.h"
#include "jobs/turn_budget.h"

using lt::discovery::FieldText;

namespace lt::jobs {

WorkingList::WorkingList(CListener& devices, WorkingListListener& listener, PostToOwner post)
    : m_deviceListener(devices), m_listener(listener), m_post(std::move(post)) {}

bool WorkingList::IsListed(const DeviceRecord& record) const {
    const std::string_view ip = FieldText(record.ip);
    for (const std::unique_ptr<CUpgradeDevice>& device : m_devices) {
        if (FieldText(device->RecordCopy().ip) == ip) {
            return true;
        }
    }
    return false;
}

void WorkingList::Append(std::unique_ptr<CUpgradeDevice> device, bool startNow) {
    if (m_detailsSearchSource) {
        if (DetailsSearch search = m_detailsSearchSource()) {
            device->SetDetailsSearch(std::move(search));
        }
    }
    device->SetListener(&m_deviceListener);
    {
        std::lock_guard lock(m_serialsMutex);
        m_serials[device.get()] = m_nextSerial++;
    }
    CUpgradeDevice& listed = *device;
    m_devices.push_back(std::move(device));
    if (!startNow) {
        if (m_pendingStatusStarts.empty()) {
            m_post([this] { StartPendingStatusThreads(); });
        }
        m_pendingStatusStarts.push_back(&listed);
        return;
    }
    // Only now, with the device complete and listed, may its thread report.
    if (!listed.StartStatusThread()) {
        // The system has no thread to give now: the row says Offline until
        // a later try succeeds.
        m_listener.OnStatusThreadsWaiting();
    }
}

void WorkingList::StartPendingStatusThreads() {
    // A few per turn of the event loop: making a thread takes a while, and
    // on a busy machine much longer, so the starts of a turn also stop once
    // they have taken their time.
    TurnBudget budget(STATUS_STARTS_PER_TURN, WORK_TIME_PER_TURN);
    while (budget.Taken() < m_pendingStatusStarts.size() && budget.TakeOne()) {
        CUpgradeDevice* device = m_pendingStatusStarts[budget.Taken() - 1];
        if (!device->StatusThreadStarted() && !device->StartStatusThread()) {
            // The system has no thread to give now: retried with the others.
            m_listener.OnStatusThreadsWaiting();
        }
    }
    m_pendingStatusStarts.erase(
        m_pendingStatusStarts.begin(),
        m_pendingStatusStarts.begin() + static_cast<ptrdiff_t>(budget.Taken()));
    if (!m_pendingStatusStarts.empty()) {
        m_post([this] { StartPendingStatusThreads(); });
    }
}

bool WorkingList::RetryStatusThreads() {
    bool waiting = false;
    for (const auto& device : m_devices) {
        if (!device->StatusThreadStarted() && !device->StartStatusThread()) {
            waiting = true;
        }
    }
    return !waiting;
}

std::unique_ptr<CUpgradeDevice> WorkingList::TakeAt(size_t position) {
    if (position >= m_devices.size()) {
        return nullptr;
    }
    std::unique_ptr<CUpgradeDevice> device = std::move(m_devices[position]);
    m_devices.erase(m_devices.begin() + static_cast<ptrdiff_t>(position));
    return device;
}

OwnedDevices WorkingList::TakeAll() {
    OwnedDevices devices;
    devices.swap(m_devices);
    return devices;
}

bool WorkingList::Reorder(std::span<const int> order) {
    if (order.size() != m_devices.size()) {
        return false;
    }
    std::vector<bool> seen(m_devices.size(), false);
    for (int position : order) {
        if (position < 0 || static_cast<size_t>(position) >= m_devices.size() ||
            seen[static_cast<size_t>(position)]) {
            return false;
        }
        seen[static_cast<size_t>(position)] = true;
    }
    OwnedDevices reordered;
    reordered.reserve(m_devices.size());
    for (int position : order) {
        reordered.push_back(std::move(m_devices[static_cast<size_t>(position)]));
    }
    m_devices.swap(reordered);
    return true;
}

void WorkingList::MoveLastTo(size_t position) {
    if (position < m_devices.size()) {
        std::rotate(m_devices.begin() + static_cast<ptrdiff_t>(position), m_devices.end() - 1,
                    m_devices.end());
    }
}

void WorkingList::Forget(const CUpgradeDevice* device) {
    {
        std::lock_guard lock(m_serialsMutex);
        m_serials.erase(device);
    }
    std::erase(m_pendingStatusStarts, device);
}

uint64_t WorkingList::SerialOf(const CUpgradeDevice* device) const {
    std::lock_guard lock(m_serialsMutex);
    auto found = m_serials.find(device);
    return found != m_serials.end() ? found->second : 0;
}

int WorkingList::PositionOf(const CUpgradeDevice* device, uint64_t serial) const {
    {
        std::lock_guard lock(m_serialsMutex);
        auto found = m_serials.find(device);
        if (found == m_serials.end() || found->second != serial) {
            return -1;
        }
    }
    for (size_t i = 0; i < m_devices.size(); ++i) {
        if (m_devices[i].get() == device) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

std::vector<MovedDevice> WorkingList::FollowMoved(const DeviceRecord* results, int count,
                                                  const lt::discovery::ProtocolKind* protocols) {
    // Each MAC that the search found at exactly one address; one found at
    // two is a conflict for the user to sort out, not a move.
    std::unordered_map<std::string, int> foundAt;
    for (int i = 0; i < count; ++i) {
        const std::string mac(FieldText(results[i].mac));
        if (mac.empty()) {
            continue;
        }
        auto [entry, added] = foundAt.emplace(mac, i);
        if (!added && entry->second >= 0 &&
            FieldText(results[entry->second].ip) != FieldText(results[i].ip)) {
            entry->second = -1;
        }
    }
    std::vector<MovedDevice> moved;
    for (const std::unique_ptr<CUpgradeDevice>& device : m_devices) {
        const DeviceRecord listed = device->RecordCopy();
        const auto found = foundAt.find(std::string(FieldText(listed.mac)));
        if (found == foundAt.end() || found->second < 0) {
            continue;
        }
        // A camera row and a native row of one device share its MAC; a
        // device follows only rows of its own protocol.
        const lt::discovery::ProtocolKind foundBy =
            protocols != nullptr ? protocols[found->second] : lt::discovery::ProtocolKind::Native;
        if (foundBy != KindOf(*device)) {
            continue;
        }
        if (std::optional<MovedDevice> move = MoveTo(*device, results[found->second])) {
            moved.push_back(*move);
        }
    }
    return moved;
}

CUpgradeDevice* WorkingList::ListedWithMac(const DeviceRecord& record) const {
    const std::string_view mac = FieldText(record.mac);
    if (mac.empty()) {
        return nullptr;
    }
    for (const std::unique_ptr<CUpgradeDevice>& device : m_devices) {
        if (FieldText(device->RecordCopy().mac) == mac) {
            return device.get();
        }
    }
    return nullptr;
}

std::optional<MovedDevice> WorkingList::MoveTo(CUpgradeDevice& device, const DeviceRecord& now) {
    const DeviceRecord listed = device.RecordCopy();
    // Another listed device has that address already: left as it is.
    if (FieldText(now.ip) == FieldText(listed.ip) || IsListed(now)) {
        return std::nullopt;
    }
    device.UpdateRecord([&now](DeviceRecord& record) {
        std::memcpy(record.ip, now.ip, sizeof(now.ip));
        record.dataPort = now.dataPort;
        record.httpPort = now.httpPort;
    });
    // A login it still holds is to the old address.
    device.MarkOffline();
    return MovedDevice{&device, std::string(FieldText(listed.ip))};
}

}  // namespace lt::jobs
