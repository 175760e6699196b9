#pragma once

#include <vector>

#include <QString>

#include "site/site_model.h"
#include "toolkit/button.h"
#include "toolkit/label.h"
#include "toolkit/list.h"
#include "ui/layout_window.h"

// The activity log of the open site, newest entry last, with its export to
// a CSV file. A modal dialog; it shows a copy of the log taken when it
// opens. The object deletes itself once its window is gone.
class CActivityLogWnd : public CLayoutWindow {
public:
    static constexpr int WIDTH = 760;
    static constexpr int HEIGHT = 480;
    static constexpr const char* LAYOUT = "activity_log.xml";
    // The controls looked up in LAYOUT and the members they land in.
    static const lt::ui::ControlBinding<CActivityLogWnd> CONTROLS[];
    // The columns of the log list, in the order of its header.
    enum Column : int { TIME_COLUMN, ACTION_COLUMN, DEVICE_COLUMN, DETAIL_COLUMN };

    CActivityLogWnd(std::vector<lt::site::LogEntry> log, QString siteName);

    LPCTSTR WindowClassName() const override;
    void HandleNotification(TNotifyUI& msg) override;

private:
    LRESULT OnCreate() override;
    void FillList();
    void Export();

    std::vector<lt::site::LogEntry> m_log;
    QString m_siteName;
    CListUI* m_list = nullptr;
    CLabelUI* m_siteText = nullptr;
    CLabelUI* m_countText = nullptr;
    CButtonUI* m_exportBtn = nullptr;
    CButtonUI* m_closeBtn = nullptr;
};

inline const lt::ui::ControlBinding<CActivityLogWnd> CActivityLogWnd::CONTROLS[] = {
    lt::ui::Bind<&CActivityLogWnd::m_list>("loglistctrl"),
    lt::ui::Bind<&CActivityLogWnd::m_siteText>("logsitetext"),
    lt::ui::Bind<&CActivityLogWnd::m_countText>("logcounttext"),
    lt::ui::Bind<&CActivityLogWnd::m_exportBtn>("logexportbtn"),
    lt::ui::Bind<&CActivityLogWnd::m_closeBtn>("logclosebtn"),
};
