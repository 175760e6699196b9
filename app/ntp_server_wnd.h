#pragma once

#include <string>
#include <string_view>

#include "toolkit/edit.h"
#include "toolkit/label.h"
#include "ui/layout_window.h"

// An NTP server the devices can be told: an IPv4 address in dotted
// decimal (the clock operation names its server by address). Empty is fine
// too: the clocks are then only set by hand.
bool IsNtpServerAddress(std::string_view text);

// The modal dialog of Set Time: one NTP server for every ticked device,
// or none. OK ("Set Time") hands the server (empty for none) to `*server`
// and closes with IDOK; it is enabled only while the edit holds a name
// IsNtpServerAddress takes. Cancel closes with IDCANCEL. The object deletes
// itself once its window is gone; `server` must outlive it.
class CNtpServerWnd : public CLayoutWindow {
public:
    static constexpr int WIDTH = 420;
    static constexpr int HEIGHT = 200;
    static constexpr const char* LAYOUT = "ntp_server.xml";
    static const lt::ui::ControlBinding<CNtpServerWnd> CONTROLS[];

    // `devices` is how many devices the clock is set on, for the title.
    CNtpServerWnd(std::string* server, int devices);

    LPCTSTR WindowClassName() const override;
    void HandleNotification(TNotifyUI& msg) override;

private:
    LRESULT OnCreate() override;
    void Refresh();

    std::string* m_server;
    int m_devices;
    CEditUI* m_serverEdit = nullptr;
    CLabelUI* m_hintLabel = nullptr;
    CLabelUI* m_titleLabel = nullptr;
    CControlUI* m_okBtn = nullptr;
    CControlUI* m_cancelBtn = nullptr;
};

inline const lt::ui::ControlBinding<CNtpServerWnd> CNtpServerWnd::CONTROLS[] = {
    lt::ui::Bind<&CNtpServerWnd::m_okBtn>("okbtn"),
    lt::ui::Bind<&CNtpServerWnd::m_cancelBtn>("cancelbtn"),
    lt::ui::Bind<&CNtpServerWnd::m_serverEdit>("ntp_edit"),
    lt::ui::Bind<&CNtpServerWnd::m_hintLabel>("hintlbl"),
    lt::ui::Bind<&CNtpServerWnd::m_titleLabel>("titlelbl"),
};
