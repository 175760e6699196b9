// The main window's side of a batch's staging, which the upgrade batch runs:
// what the rows and the stop button show as devices are staged and start.
#include "app/list_views.h"
#include "app/main_search_wnd.h"
#include "device/upgrade_device.h"
#include "toolkit/button.h"

void CMainSearchWnd::StageForBatch(uint64_t batch,
                                   std::vector<lt::jobs::UpgradeBatch::FileJobs> files) {
    m_batch.Stage(batch, std::move(files));
}

int CMainSearchWnd::RowOf(const CUpgradeDevice* device, uint64_t serial) const {
    return FindDeviceRow(device, serial);
}

void CMainSearchWnd::OnBatchStaging() {
    SetCommandsEnabled(false);
}

void CMainSearchWnd::OnStagingFailed(CUpgradeDevice* device, int row, const std::string& reason) {
    ShowUpgradeProgress(device, row, -1, reason);
}

void CMainSearchWnd::OnUpgradeStarted(CUpgradeDevice* device, int row, bool first) {
    ShowProgressText(device, row, "");
    // Every batch can be cancelled: what still waits or transfers stops,
    // what installs finishes; a recorder may never come back, so a second
    // click leaves the batch.
    if (first && m_controls.stopUpgradeBtn != nullptr) {
        m_controls.stopUpgradeBtn->SetEnabled(true);
        m_controls.stopUpgradeBtn->SetVisible(true);
    }
    (void)device;
}

void CMainSearchWnd::OnBatchNeverStarted() {
    LeaveUpgradeMode();
}

void CMainSearchWnd::OnUpgradeWaiting(CUpgradeDevice* device, int row) {
    ShowProgressText(device, row, "Waiting");
}

void CMainSearchWnd::OnBatchIdle() {
    // What the batch came to; only the stop button leads out of upgrade
    // mode now.
    ShowNote(BatchEndNote());
    OfferRetry();
    if (m_controls.stopUpgradeBtn != nullptr) {
        m_controls.stopUpgradeBtn->SetVisible(true);
        m_controls.stopUpgradeBtn->SetEnabled(true);
    }
}

void CMainSearchWnd::PrepareFirmware(const std::string& chosen) {
    m_batch.PrepareFirmware(chosen);
}

void CMainSearchWnd::DiscardPreparedFirmware() {
    m_batch.DiscardPreparedFirmware();
}
