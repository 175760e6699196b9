// The main window's side of the working device list: adding to and removing
// from m_devices, and the device reports that change its rows.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/list_views.h"
#include "app/main_search_wnd.h"
#include "app/turn_budget.h"
#include "device/upgrade_device.h"
#include "site/activity_log.h"
#include "toolkit/button.h"
#include "toolkit/list.h"
#include "toolkit/win_api.h"

using lt::discovery::FieldText;

void CMainSearchWnd::AppendDevice(std::unique_ptr<CUpgradeDevice> device, bool startNow) {
    device->SetListener(this);
    if (DetailsSearch search = m_search.DetailsSearchForDevices()) {
        device->SetDetailsSearch(std::move(search));
    }
    {
        std::lock_guard lock(m_serialsMutex);
        m_serials[device.get()] = m_nextSerial++;
    }
    CUpgradeDevice& listed = *device;
    m_devices.push_back(std::move(device));
    if (!startNow) {
        if (m_pendingStatusStarts.empty()) {
            m_poster.Post([this] { StartPendingStatusThreads(); });
        }
        m_pendingStatusStarts.push_back(&listed);
        return;
    }
    // Only now, with the device complete and listed, may its thread report.
    if (!listed.StartStatusThread()) {
        // The system has no thread to give now: the row says Offline until
        // a later try succeeds.
        SetTimer(m_hWnd, STATUS_RETRY_TIMER, STATUS_RETRY_MS);
    }
}

void CMainSearchWnd::StartPendingStatusThreads() {
    // A few per turn of the event loop: making a thread takes a while, and
    // on a busy machine much longer, so the starts of a turn also stop once
    // they have taken their time.
    TurnBudget budget(STATUS_STARTS_PER_TURN, STARTS_TIME_PER_TURN);
    while (budget.Taken() < m_pendingStatusStarts.size() && budget.TakeOne()) {
        CUpgradeDevice* device = m_pendingStatusStarts[budget.Taken() - 1];
        if (!device->StatusThreadStarted() && !device->StartStatusThread()) {
            // The system has no thread to give now: retried with the others.
            SetTimer(m_hWnd, STATUS_RETRY_TIMER, STATUS_RETRY_MS);
        }
    }
    m_pendingStatusStarts.erase(
        m_pendingStatusStarts.begin(),
        m_pendingStatusStarts.begin() + static_cast<ptrdiff_t>(budget.Taken()));
    if (!m_pendingStatusStarts.empty()) {
        m_poster.Post([this] { StartPendingStatusThreads(); });
    }
}

void CMainSearchWnd::RetryStatusThreads() {
    bool waiting = false;
    for (const auto& device : m_devices) {
        if (!device->StatusThreadStarted() && !device->StartStatusThread()) {
            waiting = true;
        }
    }
    if (!waiting) {
        KillTimer(m_hWnd, STATUS_RETRY_TIMER);
    }
}

void CMainSearchWnd::DestroyDevice(std::unique_ptr<CUpgradeDevice> device) {
    {
        std::lock_guard lock(m_serialsMutex);
        m_serials.erase(device.get());
    }
    std::erase(m_upgrading, device.get());
    std::erase(m_upgraded, device.get());
    m_upgradesForLog.erase(device.get());
    std::erase(m_pendingStatusStarts, device.get());
    m_busy.erase(device.get());
    // A device that goes while it upgrades takes its upgrade with it: the
    // handle is closed and the staged copy deleted, as a stop does.
    if (device->UpgradeHandle() != 0 || device->UpgradeStarted()) {
        device->CancelUpgrade();
    }
    // Whoever takes the handle out logs it out: here a worker does, as a
    // silent device holds a logout up to its time-out.
    LogoutInBackground(device->Protocol(), device->TakeLoginHandle());
    // Not under the lock: the destructor waits for a report in progress, and
    // a report takes the lock.
    device.reset();
}

uint64_t CMainSearchWnd::SerialOf(const CUpgradeDevice* device) const {
    std::lock_guard lock(m_serialsMutex);
    auto found = m_serials.find(device);
    return found != m_serials.end() ? found->second : 0;
}

int CMainSearchWnd::FindDeviceRow(const CUpgradeDevice* device, uint64_t serial) const {
    {
        std::lock_guard lock(m_serialsMutex);
        auto found = m_serials.find(device);
        if (found == m_serials.end() || found->second != serial) {
            return -1;
        }
    }
    for (size_t i = 0; i < m_devices.size(); ++i) {
        if (m_devices[i].get() == device) {
            const int row = static_cast<int>(i);
            return m_controls.devicesList != nullptr && row < m_controls.devicesList->GetCount()
                       ? row
                       : -1;
        }
    }
    return -1;
}

void CMainSearchWnd::PostRowUpdate(CUpgradeDevice* device, std::function<void(int row)> update) {
    const uint64_t serial = SerialOf(device);
    if (serial == 0) {
        return;
    }
    m_poster.Post([this, device, serial, update = std::move(update)] {
        const int row = FindDeviceRow(device, serial);
        if (row >= 0) {
            update(row);
        }
    });
}

void CMainSearchWnd::OnStatusChanged(CUpgradeDevice* device, int online) {
    PostRowUpdate(device, [this, device, online](int row) {
        // A running operation keeps its text until its result comes.
        if (!IsBusy(device)) {
            SetCellText(m_controls.devicesList, row, DEVICE_STATUS_COLUMN,
                        online != 0 ? "Online" : "Offline");
        }
        if (online != 0 &&
            std::find(m_upgraded.begin(), m_upgraded.end(), device) != m_upgraded.end()) {
            ShowLoginVersion(device, row);
            LogVersionAfterUpgrade(*device);
        }
    });
}

void CMainSearchWnd::OnNetworkChanged(CUpgradeDevice* device) {
    const std::string ip(FieldText(device->NetParams().ip));
    PostRowUpdate(device, [this, ip](int row) {
        SetCellText(m_controls.devicesList, row, DEVICE_STATUS_COLUMN, "Offline");
        SetCellText(m_controls.devicesList, row, DEVICE_IP_COLUMN, ip.c_str());
    });
}

void CMainSearchWnd::OnDetailsFound(CUpgradeDevice* device) {
    const DeviceRecord record = device->RecordCopy();
    const std::string mac(FieldText(record.mac));
    const std::string version(FieldText(record.version));
    PostRowUpdate(device, [this, mac, version](int row) {
        SetCellText(m_controls.devicesList, row, DEVICE_MAC_COLUMN, mac.c_str());
        SetCellText(m_controls.devicesList, row, DEVICE_VERSION_COLUMN, version.c_str());
        // The next start lists the device with what it reported.
        SiteChanged();
    });
}

bool CMainSearchWnd::IsListed(const DeviceRecord& record) const {
    const std::string_view ip = FieldText(record.ip);
    for (const std::unique_ptr<CUpgradeDevice>& device : m_devices) {
        if (FieldText(device->RecordCopy().ip) == ip) {
            return true;
        }
    }
    return false;
}

void CMainSearchWnd::FollowMovedDevices() {
    // A batch's devices keep the addresses it started them on.
    if (m_upgradeRunning != 0) {
        return;
    }
    // Each MAC that the search found at exactly one address; one found at
    // two is a conflict for the user to sort out, not a move.
    std::unordered_map<std::string, int> foundAt;
    for (int i = 0; i < m_search.ResultCount(); ++i) {
        const std::string mac(FieldText(m_search.Results()[i].mac));
        if (mac.empty()) {
            continue;
        }
        auto [entry, added] = foundAt.emplace(mac, i);
        if (!added && entry->second >= 0 &&
            FieldText(m_search.Results()[entry->second].ip) != FieldText(m_search.Results()[i].ip)) {
            entry->second = -1;
        }
    }
    bool moved = false;
    for (const std::unique_ptr<CUpgradeDevice>& device : m_devices) {
        const DeviceRecord listed = device->RecordCopy();
        const auto found = foundAt.find(std::string(FieldText(listed.mac)));
        if (found == foundAt.end() || found->second < 0) {
            continue;
        }
        const DeviceRecord& now = m_search.Results()[found->second];
        // Another listed device has that address already: left as it is.
        if (FieldText(now.ip) == FieldText(listed.ip) || IsListed(now)) {
            continue;
        }
        device->UpdateRecord([&now](DeviceRecord& record) {
            std::memcpy(record.ip, now.ip, sizeof(now.ip));
            record.dataPort = now.dataPort;
            record.httpPort = now.httpPort;
        });
        LogDevice(lt::site::log_action::NETWORK_CHANGED, device->RecordCopy(),
                  QStringLiteral("found by a search at this address, listed at %1")
                      .arg(QString::fromUtf8(FieldText(listed.ip).data(),
                                             static_cast<int>(FieldText(listed.ip).size()))));
        moved = true;
    }
    if (moved) {
        RefillDeviceList();
    }
}

void CMainSearchWnd::DeleteTickedDevices() {
    for (int i = static_cast<int>(m_devices.size()) - 1; i >= 0; --i) {
        CCheckBoxUI* tick = RowTickBox(m_controls.devicesList, i);
        if (tick != nullptr && tick->GetCheck()) {
            std::unique_ptr<CUpgradeDevice> device = std::move(m_devices[static_cast<size_t>(i)]);
            m_devices.erase(m_devices.begin() + i);
            LogDevice(lt::site::log_action::REMOVED, device->RecordCopy(), QString());
            DestroyDevice(std::move(device));
        }
    }
    RefillDeviceList();
}

void CMainSearchWnd::RemoveDeviceAt(int position) {
    if (position >= 0 && position < static_cast<int>(m_devices.size())) {
        std::unique_ptr<CUpgradeDevice> device =
            std::move(m_devices[static_cast<size_t>(position)]);
        m_devices.erase(m_devices.begin() + position);
        LogDevice(lt::site::log_action::REMOVED, device->RecordCopy(), QString());
        DestroyDevice(std::move(device));
    }
    RefillDeviceList();
}
