#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "device/listener.h"
#include "device/upgrade_device.h"
#include "discovery/device_record.h"
#include "discovery/protocol_kind.h"
#include "jobs/search_session.h"

// The devices of the working list, in the order of the device list's rows.
using OwnedDevices = std::vector<std::unique_ptr<CUpgradeDevice>>;

namespace lt::jobs {

// What the working list tells its owner, on the owner's thread.
class WorkingListListener {
public:
    virtual ~WorkingListListener() = default;
    // A status thread could not be made now: the owner retries them later
    // (RetryStatusThreads).
    virtual void OnStatusThreadsWaiting() = 0;
};

// A listed device that a search found under its MAC at another address.
struct MovedDevice {
    CUpgradeDevice* device;
    // The address it was listed at before.
    std::string listedIp;
};

// The working list: the listed devices in row order, each with a serial of
// its listing, and the starts of their status threads. It runs on its
// owner's thread, except SerialOf and PositionOf, which the devices' threads
// may call for their reports. A device's ticks are its own (Ticked).
class WorkingList {
public:
    static constexpr size_t STATUS_STARTS_PER_TURN = 32;

    // `devices` hears every listed device's reports; `post` hands work to
    // the owner's thread.
    WorkingList(CListener& devices, WorkingListListener& listener, PostToOwner post);
    WorkingList(const WorkingList&) = delete;
    WorkingList& operator=(const WorkingList&) = delete;

    const OwnedDevices& Devices() const { return m_devices; }
    size_t Count() const { return m_devices.size(); }
    // True when a listed device has the record's address.
    bool IsListed(const DeviceRecord& record) const;

    // Where each device listed from now on looks up its MAC and version
    // (the search session's details search); none keeps each device's own.
    void SetDetailsSearchSource(std::function<DetailsSearch()> source) {
        m_detailsSearchSource = std::move(source);
    }
    // Lists the device and starts its status thread, or with `startNow`
    // false leaves the start to a few devices per turn of the owner's
    // thread, after the current one.
    void Append(std::unique_ptr<CUpgradeDevice> device, bool startNow = true);
    // Starts the status threads that could not be made when their devices
    // were added; true once every listed device has one.
    bool RetryStatusThreads();

    // Takes the device at `position` out of the list (null when there is
    // none); the caller ends it with Forget and its destruction.
    std::unique_ptr<CUpgradeDevice> TakeAt(size_t position);
    // Takes every device out of the list, in row order.
    OwnedDevices TakeAll();
    // Puts the devices in the order of `order`, the positions they have now
    // (a sort of the list's rows); false, with nothing moved, when it is no
    // such order. Serials stay: a device is the same listing wherever it is.
    bool Reorder(std::span<const int> order);
    // Moves the device listed last to `position`, the ones from there on one
    // down (a device added to a sorted list).
    void MoveLastTo(size_t position);
    // A device taken out is no longer known: its serial and its pending
    // start go, so that no report for it is applied.
    void Forget(const CUpgradeDevice* device);

    // The serial of a listed device, 0 for one that is not listed. Any thread.
    uint64_t SerialOf(const CUpgradeDevice* device) const;
    // The device's position when it is still the listing with `serial`,
    // else -1.
    int PositionOf(const CUpgradeDevice* device, uint64_t serial) const;

    // Each MAC that the search found at exactly one address, other than the
    // one its listed device has, and not listed for another device: the
    // device takes that address and ports, when the result is of the
    // device's own protocol (`protocols`, one per result; none: all native).
    // The devices that moved.
    std::vector<MovedDevice> FollowMoved(const DeviceRecord* results, int count,
                                         const lt::discovery::ProtocolKind* protocols = nullptr);
    // The listed device with the MAC of `record`, or null (no MAC: none).
    CUpgradeDevice* ListedWithMac(const DeviceRecord& record) const;
    // The device takes the address and ports of `now`, the same device found
    // elsewhere, and logs in again there; none when it is at that address
    // already or another listed device is.
    std::optional<MovedDevice> MoveTo(CUpgradeDevice& device, const DeviceRecord& now);

private:
    void StartPendingStatusThreads();

    CListener& m_deviceListener;
    WorkingListListener& m_listener;
    PostToOwner m_post;
    std::function<DetailsSearch()> m_detailsSearchSource;
    OwnedDevices m_devices;
    // Listed devices whose status threads are still to be started.
    std::vector<CUpgradeDevice*> m_pendingStatusStarts;
    // Which devices are listed now, for reports made on device threads; each
    // addition gets a fresh serial so that a report for a removed device is
    // never applied to a later one at the same address.
    mutable std::mutex m_serialsMutex;
    std::unordered_map<const CUpgradeDevice*, uint64_t> m_serials;
    uint64_t m_nextSerial = 1;
};

}  // namespace lt::jobs
