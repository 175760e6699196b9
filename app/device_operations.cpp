// The main window's operations that wait on one device: they run on a
// worker, and their results come back to the UI thread for the device's row.
#include "app/list_views.h"
#include "app/main_search_wnd.h"
#include "device/upgrade_device.h"
#include "ui/background_work.h"

void CMainSearchWnd::RunDeviceOperation(CUpgradeDevice* device, const char* runningText,
                                        std::function<void()> work,
                                        std::function<void(int row)> finished,
                                        std::function<void()> gone) {
    const uint64_t serial = SerialOf(device);
    if (serial == 0) {
        return;
    }
    if (const int row = FindDeviceRow(device, serial); row >= 0) {
        SetCellText(m_controls.devicesList, row, DEVICE_STATUS_COLUMN, runningText);
    }
    m_busy[device] = runningText;
    lt::ui::RunInBackground<bool>(
        m_poster,
        [work = std::move(work)] {
            work();
            return true;
        },
        [this, device, serial, finished = std::move(finished), gone = std::move(gone)](bool) {
            // A removed device took its mark with it; a later device at the
            // same address has another serial.
            const int row = FindDeviceRow(device, serial);
            if (row < 0) {
                if (gone) {
                    gone();
                }
                return;
            }
            m_busy.erase(device);
            finished(row);
        });
}

bool CMainSearchWnd::IsBusy(const CUpgradeDevice* device) const {
    return m_busy.contains(device);
}

void CMainSearchWnd::ShowRunningOperations() {
    for (size_t row = 0; row < m_list.Devices().size(); ++row) {
        auto busy = m_busy.find(m_list.Devices()[row].get());
        if (busy != m_busy.end()) {
            SetCellText(m_controls.devicesList, static_cast<int>(row), DEVICE_STATUS_COLUMN,
                        busy->second);
        }
    }
}

void CMainSearchWnd::LogoutInBackground(lt::device::CDeviceProtocol& protocol, int32_t login) {
    if (login <= 0) {
        return;
    }
    lt::ui::RunInBackground<bool>(
        m_poster, [&protocol, login] { return protocol.Logout(login).ok; }, [](bool) {});
}
