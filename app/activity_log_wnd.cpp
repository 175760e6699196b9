#include "app/activity_log_wnd.h"

#include "site/activity_log.h"
#include "site/atomic_file.h"
#include "toolkit/button.h"
#include "toolkit/dialogs.h"
#include "toolkit/label.h"
#include "toolkit/list.h"
#include "toolkit/win_api.h"
#include "ui/list_rows.h"

CActivityLogWnd::CActivityLogWnd(std::vector<lt::site::LogEntry> log, QString siteName)
    : m_log(std::move(log)), m_siteName(std::move(siteName)) {}

LPCTSTR CActivityLogWnd::WindowClassName() const {
    return "activity_log_wnd";
}

LRESULT CActivityLogWnd::OnCreate() {
    BuildFromLayout(LAYOUT, Frame::Frameless, CONTROLS);
    // Only looked at: Return and Escape both close it, as in every dialog.
    SetKeyButtons(m_closeBtn, m_closeBtn);
    if (m_siteText != nullptr) {
        m_siteText->SetText(m_siteName.toStdString().c_str());
    }
    FillList();
    return 0;
}

void CActivityLogWnd::FillList() {
    if (m_list != nullptr) {
        m_list->RemoveAll();
        for (size_t i = 0; i < m_log.size(); ++i) {
            const lt::site::LogEntry& entry = m_log[i];
            // Keeps the converted strings alive until the row is added, as cells holds only
            // pointers into them.
            const std::string texts[] = {lt::site::LogTimeText(entry.time).toStdString(),
                                         entry.action.toStdString(), entry.device.toStdString(),
                                         entry.detail.toStdString()};
            const char* cells[] = {texts[0].c_str(), texts[1].c_str(), texts[2].c_str(),
                                   texts[3].c_str()};
            AddLabelRow(m_list, static_cast<int>(i), cells, 4);
        }
    }
    if (m_countText != nullptr) {
        // One entry gives "1 entry"; none gives "0 entries" and three give "3 entries".
        const std::string count = m_log.size() == 1 ? std::string("1 entry")
                                                    : std::to_string(m_log.size()) + " entries";
        m_countText->SetText(count.c_str());
    }
    if (m_exportBtn != nullptr) {
        m_exportBtn->SetEnabled(!m_log.empty());
    }
}

void CActivityLogWnd::Export() {
    CDuiString path("activity-log.csv");
    // The path goes in as the suggested name; cancelling writes nothing.
    if (!ShowSaveFileDialog(m_hWnd, "CSV Files (*.csv)|*.csv||", path)) {
        return;
    }
    QString error;
    // Success is silent; only a failed write shows its reason.
    if (!lt::site::WriteFileAtomically(QString::fromStdString(path), lt::site::LogCsv(m_log),
                                       &error)) {
        MessageBoxA(m_hWnd, error.toStdString().c_str(), "Export", MB_OK | MB_ICONERROR);
    }
}

void CActivityLogWnd::HandleNotification(TNotifyUI& msg) {
    // A null sender must stop here, or it would equal a button pointer the layout left null and
    // start an export.
    if (msg.sType != DUI_MSGTYPE_CLICK || msg.pSender == nullptr) {
        return;
    }
    if (msg.pSender == m_exportBtn) {
        Export();
    } else if (msg.pSender == m_closeBtn) {
        Close(IDOK);
    }
}
