// The main window's side of the working device list: what it asks of the
// working-list part, and the device reports that change its rows.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/list_views.h"
#include "app/main_search_wnd.h"
#include "device/upgrade_device.h"
#include "jobs/device_protocols.h"
#include "discovery/device_kind.h"
#include "site/activity_log.h"
#include "toolkit/button.h"
#include "toolkit/list.h"
#include "toolkit/win_api.h"

using lt::discovery::FieldText;
using lt::discovery::KindPlace;

void CMainSearchWnd::AppendDevice(std::unique_ptr<CUpgradeDevice> device, bool startNow) {
    m_list.Append(std::move(device), startNow);
}

void CMainSearchWnd::OnStatusThreadsWaiting() {
    SetTimer(m_hWnd, STATUS_RETRY_TIMER, STATUS_RETRY_MS);
}

void CMainSearchWnd::RetryStatusThreads() {
    if (m_list.RetryStatusThreads()) {
        KillTimer(m_hWnd, STATUS_RETRY_TIMER);
    }
}

void CMainSearchWnd::DestroyDevice(std::unique_ptr<CUpgradeDevice> device) {
    m_list.Forget(device.get());
    m_batch.Forget(device.get());
    m_site.Forget(device.get());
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
    return m_list.SerialOf(device);
}

int CMainSearchWnd::FindDeviceRow(const CUpgradeDevice* device, uint64_t serial) const {
    const int row = m_list.PositionOf(device, serial);
    return row >= 0 && m_controls.devicesList != nullptr && row < m_controls.devicesList->GetCount()
               ? row
               : -1;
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
            // A login brings the name and serial number; the row may now
            // match the filter, or no longer.
            ShowOptionalDeviceCells(m_controls.devicesList, row, *device);
            ApplyFilter(m_controls.devicesList, row, true);
        }
    });
}

void CMainSearchWnd::OnStatusChanged(CUpgradeDevice* device, int online) {
    PostRowUpdate(device, [this, device, online](int row) {
        // A running operation keeps its text until its result comes.
        if (!IsBusy(device)) {
            ShowReportedStatus(m_controls.devicesList, row, *device, online != 0);
        }
        if (online != 0 &&
            m_batch.WasUpgraded(device)) {
            ShowLoginVersion(device, row);
            LogVersionAfterUpgrade(*device);
        }
        if (online != 0) {
            TakeDetailsFromLogin(device, row);
        }
    });
}

void CMainSearchWnd::TakeDetailsFromLogin(CUpgradeDevice* device, int row) {
    // A camera found by ONVIF is listed without MAC and version, which
    // WS-Discovery does not tell and no native search finds; its login
    // does. A native device keeps what its search or details search told.
    if (KindOf(*device) != lt::discovery::ProtocolKind::Onvif) {
        return;
    }
    const _net_sdk_deviceinfo told = device->DeviceInfo();
    const std::string mac(FieldText(told.mac));
    const std::string version(FieldText(told.firmwareVersion));
    const DeviceRecord listed = device->RecordCopy();
    if (mac.empty() || (FieldText(listed.mac) == mac && FieldText(listed.version) == version)) {
        return;
    }
    device->UpdateRecord([&](DeviceRecord& record) {
        lt::discovery::SetFieldText(record.mac, mac);
        lt::discovery::SetFieldText(record.version, version);
    });
    const DeviceRecord now = device->RecordCopy();
    SetCellText(m_controls.devicesList, row, DEVICE_MAC_COLUMN,
                std::string(FieldText(now.mac)).c_str());
    SetCellText(m_controls.devicesList, row, DEVICE_VERSION_COLUMN,
                std::string(FieldText(now.version)).c_str());
    // The next start lists the camera with what it told.
    SiteChanged();
}

void CMainSearchWnd::OnOfflineReasonChanged(CUpgradeDevice* device) {
    PostRowUpdate(device, [this, device](int row) {
        if (!IsBusy(device) && device->Online() == 0) {
            ShowDeviceStatus(m_controls.devicesList, row, *device);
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
    return m_list.IsListed(record);
}

std::string CMainSearchWnd::AddressUser(const std::string& ip, std::string_view ownMac,
                                        const CUpgradeDevice* own) const {
    auto describe = [](const DeviceRecord& record) {
        const std::string_view mac = FieldText(record.mac);
        return std::string(DeviceKindName(record.devType, KindPlace::List)) + " " +
               (mac.empty() ? std::string("(MAC not known)") : std::string(mac));
    };
    auto isOwn = [&](const DeviceRecord& record) {
        return !ownMac.empty() && FieldText(record.mac) == ownMac;
    };
    for (const std::unique_ptr<CUpgradeDevice>& device : m_list.Devices()) {
        const DeviceRecord record = device->RecordCopy();
        if (device.get() != own && !isOwn(record) && FieldText(record.ip) == ip) {
            return describe(record);
        }
    }
    for (int i = 0; i < m_search.ResultCount(); ++i) {
        const DeviceRecord& record = m_search.Results()[i];
        if (!isOwn(record) && FieldText(record.ip) == ip) {
            return describe(record);
        }
    }
    return {};
}

void CMainSearchWnd::FollowMovedDevices() {
    // A batch's devices keep the addresses it started them on.
    if (m_batch.IsRunning()) {
        return;
    }
    const std::vector<lt::discovery::ProtocolKind> protocols = m_search.ResultProtocols();
    const std::vector<lt::jobs::MovedDevice> moved =
        m_list.FollowMoved(m_search.Results(), m_search.ResultCount(), protocols.data());
    for (const lt::jobs::MovedDevice& move : moved) {
        LogMove(move);
    }
    if (!moved.empty()) {
        RefillDeviceList();
    }
}

void CMainSearchWnd::LogMove(const lt::jobs::MovedDevice& move) {
    LogDevice(lt::site::log_action::NETWORK_CHANGED, move.device->RecordCopy(),
              QStringLiteral("found by a search at this address, listed at %1")
                  .arg(QString::fromStdString(move.listedIp)),
              KindOf(*move.device));
    SiteChanged();
}

void CMainSearchWnd::DeleteTickedDevices() {
    for (int i = static_cast<int>(m_list.Count()) - 1; i >= 0; --i) {
        CCheckBoxUI* tick = RowTickBox(m_controls.devicesList, i);
        if (tick != nullptr && tick->GetCheck()) {
            std::unique_ptr<CUpgradeDevice> device = m_list.TakeAt(static_cast<size_t>(i));
            LogDevice(lt::site::log_action::REMOVED, device->RecordCopy(), QString(),
                      KindOf(*device));
            DestroyDevice(std::move(device));
        }
    }
    RefillDeviceList();
}

void CMainSearchWnd::RemoveDeviceAt(int position) {
    if (position >= 0 && position < static_cast<int>(m_list.Count())) {
        std::unique_ptr<CUpgradeDevice> device = m_list.TakeAt(static_cast<size_t>(position));
        LogDevice(lt::site::log_action::REMOVED, device->RecordCopy(), QString(), KindOf(*device));
        DestroyDevice(std::move(device));
    }
    RefillDeviceList();
}
