#pragma once

#include <memory>
#include <vector>

#include <QString>

#include "site/site_model.h"
#include "toolkit/paint_manager.h"
#include "toolkit/window_wnd.h"

class CButtonUI;
class CLabelUI;
class CListUI;

// The activity log of the open site, newest entry last, with its export to
// a CSV file. A modal dialog; it shows a copy of the log taken when it
// opens. The object deletes itself once its window is gone.
class CActivityLogWnd : public CWindowWnd, public INotifyUI {
public:
    static constexpr int WIDTH = 760;
    static constexpr int HEIGHT = 480;

    CActivityLogWnd(std::vector<lt::site::LogEntry> log, QString siteName);
    ~CActivityLogWnd() override;

    LPCTSTR WindowClassName() const override;
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    void FinalMessageHook(HWND hWnd) override;
    void HandleNotification(TNotifyUI& msg) override;

    CPaintManagerUI& PaintManager() { return *m_paintManager; }

private:
    LRESULT OnCreate();
    void FillList();
    void Export();

    std::unique_ptr<CPaintManagerUI> m_paintManager;
    std::vector<lt::site::LogEntry> m_log;
    QString m_siteName;
    CListUI* m_list = nullptr;
    CLabelUI* m_siteText = nullptr;
    CLabelUI* m_countText = nullptr;
    CButtonUI* m_exportBtn = nullptr;
    CButtonUI* m_closeBtn = nullptr;
};
