// The main window's openers of the two dialogs that the context menu's
// commands ask for (through WM_OPEN_DEVICE_INFO and WM_OPEN_NETWORK_CONFIG),
// and what it does once the network dialog has applied a change.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdlib>
#include <optional>

#include <QStringList>

#include "app/list_views.h"
#include "app/main_search_wnd.h"
#include "app/notes.h"
#include "device/upgrade_device.h"
#include "jobs/device_protocols.h"
#include "onvifdevice/onvif_protocol.h"
#include "onvifdevice/return_check.h"
#include "site/activity_log.h"
#include "toolkit/list.h"

#include "ui/device_local_info_wnd.h"
#include "ui/network_config_wnd.h"

using lt::discovery::FieldText;

namespace {

QString Field(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// "IP 10.0.0.5 -> 10.0.0.9, HTTP port 80 -> 8080" for what a broadcast changed.
QString ChangedParameters(const DeviceRecord& before, const DeviceRecord& after) {
    QStringList changes;
    auto text = [&](const char* name, std::string_view was, std::string_view now) {
        if (was != now) {
            changes << QStringLiteral("%1 %2 -> %3").arg(QLatin1String(name), Field(was), Field(now));
        }
    };
    auto number = [&](const char* name, uint32_t was, uint32_t now) {
        if (was != now) {
            changes << QStringLiteral("%1 %2 -> %3").arg(QLatin1String(name)).arg(was).arg(now);
        }
    };
    text("IP", FieldText(before.ip), FieldText(after.ip));
    text("mask", FieldText(before.subMask), FieldText(after.subMask));
    text("gateway", FieldText(before.gateway), FieldText(after.gateway));
    text("DNS", FieldText(before.dnsServer), FieldText(after.dnsServer));
    number("data port", before.dataPort, after.dataPort);
    number("HTTP port", before.httpPort, after.httpPort);
    return QStringLiteral("by broadcast: ") +
           (changes.isEmpty() ? QStringLiteral("no change") : changes.join(QStringLiteral(", ")));
}

QString SetParameters(const NetworkParams& params) {
    return QStringLiteral("through the SDK: IP %1, mask %2, gateway %3, DNS %4, data port %5, "
                          "HTTP port %6")
        .arg(Field(FieldText(params.ip)), Field(FieldText(params.subMask)),
             Field(FieldText(params.gateway)), Field(FieldText(params.dnsServer)))
        .arg(params.dataPort)
        .arg(params.httpPort);
}

// "6 min fast", "12 s slow", "in step" for a clock this far off the host's,
// short enough for the details dialog's narrow field. The device tells its
// time to the second, so under a minute the seconds are shown, above it
// whole minutes.
std::string ClockOffsetText(std::chrono::milliseconds offset) {
    const long long seconds = (std::llabs(offset.count()) + 500) / 1000;
    if (seconds == 0) {
        return "in step";
    }
    const long long minutes = (seconds + 30) / 60;
    std::string text;
    if (seconds < 60) {
        text = std::to_string(seconds) + " s";
    } else if (minutes < 60) {
        text = std::to_string(minutes) + " min";
    } else {
        text = std::to_string(minutes / 60) + " h " + std::to_string(minutes % 60) + " min";
    }
    return text + (offset.count() > 0 ? " fast" : " slow");
}

// What a logged-in ONVIF device told of itself at its login; nothing for
// other devices, or while it is not logged in.
std::optional<DeviceMoreFacts> OnvifFactsOf(CUpgradeDevice& device) {
    auto* onvif = dynamic_cast<lt::onvifdevice::COnvifProtocol*>(&device.Protocol());
    const int32_t session = device.LoginHandle();
    if (onvif == nullptr || session == 0) {
        return std::nullopt;
    }
    auto identity = onvif->Identity(session);
    if (!identity) {
        return std::nullopt;
    }
    const lt::onvif::DeviceInformation& information = identity.value->information;
    DeviceMoreFacts facts{information.manufacturer, information.model, information.serialNumber,
                          information.hardwareId, {}};
    if (auto offset = onvif->ClockOffset(session)) {
        facts.clockOffset = ClockOffsetText(*offset.value);
    }
    return facts;
}

}  // namespace

void CMainSearchWnd::OpenDeviceInfo() {
    CUpgradeDevice* device = DeviceAtCurrentRow();
    if (device != nullptr) {
        // A native device that answered the last ONVIF search too says so.
        const std::string ip(FieldText(device->RecordCopy().ip));
        bool alsoOnvif = false;
        for (int i = 0; i < m_search.ResultCount(); ++i) {
            alsoOnvif = alsoOnvif || (m_search.ResultProtocolAt(i).alsoOnvif &&
                                      FieldText(m_search.Results()[i].ip) == ip);
        }
        const std::string note = KindOf(*device) == lt::discovery::ProtocolKind::Onvif
                                     ? " \u00B7 ONVIF"
                                 : alsoOnvif ? " \u00B7 also speaks ONVIF"
                                             : "";
        // How the dialog was closed does not matter here; a changed port or
        // login of an offline device is saved with the site.
        OpenDeviceInfoFor(this, device, note, OnvifFactsOf(*device));
        SiteChanged();
    }
}

void CMainSearchWnd::OpenNetworkConfig() {
    if (m_menuFromSearchList != 0) {
        const int row =
            m_controls.searchList != nullptr ? m_controls.searchList->SelectedIndex() : -1;
        if (row < 0 || row >= m_search.ResultCount()) {
            return;
        }
        if (m_search.ResultProtocolAt(row).protocol != lt::discovery::ProtocolKind::Native) {
            ShowNote(ONVIF_NETWORK_FROM_DEVICE_LIST);
            return;
        }
        const DeviceRecord before = m_search.Results()[row];
        const std::string ownMac(FieldText(before.mac));
        // The result's own row answers with its MAC; so does its device if
        // it is listed.
        auto addressUser = [this, ownMac](const std::string& ip) {
            return AddressUser(ip, ownMac, nullptr);
        };
        // Tests never let the change frame leave loopback.
        if (OpenNetworkConfigFor(this, m_search.MutableResult(row),
                                 m_search.HasTestEndpoints() ? &m_search.Endpoints() : nullptr,
                                 addressUser) == IDOK) {
            LogDevice(lt::site::log_action::NETWORK_CHANGED, before,
                      ChangedParameters(before, m_search.Results()[row]), lt::discovery::ProtocolKind::Native);
        }
        return;
    }
    CUpgradeDevice* device = DeviceAtCurrentRow();
    // A device busy with a restore or restart takes no network change.
    if (device == nullptr || device->Online() == 0 || IsBusy(device)) {
        return;
    }
    const std::string ownMac(FieldText(device->RecordCopy().mac));
    auto addressUser = [this, ownMac, device](const std::string& ip) {
        return AddressUser(ip, ownMac, device);
    };
    const DeviceRecord before = device->RecordCopy();
    if (OpenNetworkConfigFor(this, device, addressUser) == IDOK) {
        LogDevice(lt::site::log_action::NETWORK_CHANGED, device->RecordCopy(),
                  SetParameters(device->NetParams()), KindOf(*device));
        if (KindOf(*device) == lt::discovery::ProtocolKind::Onvif) {
            VerifyCameraReturn(device, before);
        }
    }
}

void CMainSearchWnd::VerifyCameraReturn(CUpgradeDevice* device, const DeviceRecord& before) {
    const DeviceRecord now = device->RecordCopy();
    lt::onvifdevice::ReturnPlaces places{std::string(FieldText(before.ip)),
                                         device->Protocol().LoginPort(before),
                                         std::string(FieldText(now.ip)),
                                         device->Protocol().LoginPort(now),
                                         device->UserName(),
                                         device->Password(),
                                         std::string(FieldText(before.mac))};
    const uint64_t serial = m_list.SerialOf(device);
    lt::device::CDeviceProtocol& protocol = device->Protocol();
    const CUiPoster poster = m_poster;
    m_returnChecks.emplace_back([this, places, serial, device, before, poster, &protocol](std::stop_token stop) {
        // A camera's reboot with its network start.
        constexpr auto RETURN_WAIT = std::chrono::seconds(120);
        std::mutex mutex;
        std::condition_variable_any wake;
        const lt::onvifdevice::ReturnCheck check = lt::onvifdevice::AwaitReturn(
            protocol, places, std::chrono::steady_clock::now() + RETURN_WAIT,
            [&](std::chrono::steady_clock::time_point until) {
                std::unique_lock lock(mutex);
                (void)wake.wait_until(lock, stop, until, [] { return false; });
                return !stop.stop_requested();
            },
            "2 min");
        if (check.verdict == lt::onvifdevice::ReturnVerdict::Stopped) {
            return;
        }
        const bool verified = check.verdict == lt::onvifdevice::ReturnVerdict::AtNewAddress;
        const bool backAtOld = check.verdict == lt::onvifdevice::ReturnVerdict::BackAtOldAddress;
        poster.Post([this, device, serial, before, verified, backAtOld, message = check.message] {
            CameraReturned(device, serial, before, verified, backAtOld, message);
        });
    });
}

void CMainSearchWnd::CameraReturned(CUpgradeDevice* device, uint64_t serial,
                                    const DeviceRecord& before, bool verified, bool backAtOld,
                                    const std::string& message) {
    const int row = m_list.PositionOf(device, serial);
    if (row < 0) {
        return;
    }
    DeviceRecord record = device->RecordCopy();
    if (verified) {
        LogDevice(lt::site::log_action::NETWORK_CHANGED, record,
                  QStringLiteral("Verified: the device logged in at %1 with its MAC")
                      .arg(Field(FieldText(record.ip))),
                  KindOf(*device));
        ShowProgressText(device, row, "Network change verified");
        return;
    }
    if (backAtOld) {
        // Reached where it is again: the status thread logs in there.
        lt::discovery::SetFieldText(record.ip, FieldText(before.ip));
        lt::discovery::SetFieldText(record.subMask, FieldText(before.subMask));
        lt::discovery::SetFieldText(record.gateway, FieldText(before.gateway));
        lt::discovery::SetFieldText(record.dnsServer, FieldText(before.dnsServer));
        record.httpPort = before.httpPort;
        record.dataPort = before.dataPort;
        device->SetRecord(record);
        device->MarkOffline();
        if (m_controls.devicesList != nullptr) {
            SetCellText(m_controls.devicesList, row, DEVICE_IP_COLUMN,
                        std::string(FieldText(before.ip)).c_str());
        }
        SiteChanged();
    }
    LogDevice(lt::site::log_action::NETWORK_CHANGED, record,
              QStringLiteral("Failed: ") + QString::fromStdString(message), KindOf(*device));
    ShowProgressText(device, row, "Network change failed");
}

void CMainSearchWnd::OnNetworkApplied() {
    if (m_controls.devicesList == nullptr) {
        return;
    }
    const int row = m_controls.devicesList->SelectedIndex();
    m_busy.erase(DeviceAtCurrentRow());
    if (row >= 0) {
        SetCellText(m_controls.devicesList, row, DEVICE_STATUS_COLUMN, "Offline");
    }
}

void CMainSearchWnd::OnNetworkApplying(bool started) {
    CUpgradeDevice* device = DeviceAtCurrentRow();
    if (device == nullptr) {
        return;
    }
    const int row = m_controls.devicesList->SelectedIndex();
    if (started) {
        // Status reports keep off the row until the write has ended.
        m_busy[device] = "Applying…";
        SetCellText(m_controls.devicesList, row, DEVICE_STATUS_COLUMN, "Applying…");
        return;
    }
    m_busy.erase(device);
    ShowDeviceStatus(m_controls.devicesList, row, *device);
}
