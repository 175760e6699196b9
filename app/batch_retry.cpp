// The retry beside an ended batch's summary: one click ticks the devices
// that failed, were cancelled or never started, and unticks the rest, so
// that the next Upgrade click takes up exactly those.
#include <string>
#include <vector>

#include "app/main_search_wnd.h"
#include "toolkit/button.h"
#include "toolkit/label.h"

namespace {

std::string Devices(size_t count) {
    return std::to_string(count) + (count == 1 ? " device" : " devices");
}

}  // namespace

void CMainSearchWnd::OfferRetry() {
    const std::vector<const CUpgradeDevice*> devices = m_batchRecord.ToRetry();
    m_retry.Offer(m_list, devices);
    const size_t count = m_retry.Count(m_list);
    if (m_controls.retryFailedBtn == nullptr) {
        return;
    }
    if (count == 0) {
        WithdrawRetry();
        return;
    }
    // The summary goes beside its control, whichever page is on show.
    if (m_controls.searchHint != nullptr) {
        m_controls.searchHint->SetText(BatchEndNote().c_str());
    }
    m_controls.retryFailedBtn->SetToolTip(
        ("Tick the " + Devices(count) +
         " of the last batch that failed, were cancelled or never started, and untick the "
         "rest; Upgrade then retries them.")
            .c_str());
    m_controls.retryFailedBtn->SetVisible(true);
    m_controls.retryFailedBtn->SetEnabled(true);
}

void CMainSearchWnd::WithdrawRetry() {
    m_retry.Withdraw();
    if (m_controls.retryFailedBtn != nullptr) {
        m_controls.retryFailedBtn->SetVisible(false);
    }
}

void CMainSearchWnd::RetryFailed() {
    // Failed rows that stay ticked keep an ended batch in upgrade mode; the
    // retry leaves it as the stop button would, once nothing runs.
    if (m_batch.IsRunning()) {
        if (!m_batch.NothingRuns()) {
            return;
        }
        StopUpgrade();
        if (m_batch.IsRunning()) {
            return;
        }
    }
    const std::vector<bool> ticks = m_retry.Ticks(m_list);
    std::vector<int> retried;
    std::vector<int> others;
    for (size_t row = 0; row < ticks.size(); ++row) {
        (ticks[row] ? retried : others).push_back(static_cast<int>(row));
    }
    SetRowTicks(m_controls.devicesList, others, false);
    SetRowTicks(m_controls.devicesList, retried, true);
    ShowNote(retried.empty() ? std::string("No device of the last batch is left to retry.")
                             : Devices(retried.size()) +
                                   " ticked for a retry. Click Upgrade to start it.");
}
