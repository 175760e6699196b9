#include "app/main_search_wnd.h"

#include <cassert>
#include <cstring>

#include "app/list_views.h"
#include "app/login_credentials.h"
#include "device/upgrade_device.h"
#include "toolkit/button.h"
#include "toolkit/combo.h"
#include "toolkit/dialog_builder.h"
#include "toolkit/edit.h"
#include "toolkit/label.h"
#include "toolkit/list.h"
#include "toolkit/win_api.h"
#include "ui/control_factory.h"
#include "ui/window_frame.h"

using lt::discovery::DefaultSearchEndpoints;
using lt::discovery::SearchEndpoints;

namespace {

// The longest path Linux takes.
constexpr int PATH_EDIT_MAX_CHARS = 4096;

template <typename T>
T* Bind(CPaintManagerUI& manager, const char* name) {
    return dynamic_cast<T*>(manager.FindControl(name));
}

}  // namespace

CMainSearchWnd::CMainSearchWnd()
    : m_paintManager(std::make_unique<CPaintManagerUI>()),
      m_searchResults{},
      m_poster(m_ui.Poster()),
      m_searchEndpoints(DefaultSearchEndpoints()) {}

CMainSearchWnd::~CMainSearchWnd() {
    assert(IsUiThread());
    // Devices first: once a device is destroyed its thread never reports
    // again, and a report in progress is waited for, so nothing reaches this
    // window after it is freed.
    std::vector<CUpgradeDevice*> devices;
    devices.swap(m_devices);
    for (CUpgradeDevice* device : devices) {
        DestroyDevice(device);
    }
    OnDestroy();
    if (m_localIpThread.joinable()) {
        m_localIpThread.join();
    }
    LoginCredentials::Release();
}

LPCTSTR CMainSearchWnd::WindowClassName() const {
    return "morvane_wnd";
}

void CMainSearchWnd::SetSearchEndpointsForTests(const SearchEndpoints& endpoints,
                                                std::chrono::milliseconds idle) {
    m_searchEndpoints = endpoints;
    m_searchIdle = idle;
    m_searchSeam = true;
}

LRESULT CMainSearchWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
        case WM_CREATE:
            return OnCreate();
        case WM_DESTROY:
            OnDestroy();
            PostQuitMessage(0);
            return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
        case WM_CLOSE:
            // Only the close button and the window manager's close end the program.
            return 0;
        case WM_NCCALCSIZE:
        case WM_NCPAINT:
            return 0;
        case WM_NCHITTEST:
            return HitTest(lParam);
        case WM_NCACTIVATE:
            if (!IsIconic(m_hWnd)) {
                return wParam == 0 ? TRUE : FALSE;
            }
            break;
        case WM_SYSCOMMAND:
            if (wParam == SC_CLOSE) {
                PostQuitMessage(0);
            }
            return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
        case WM_OPEN_DEVICE_INFO:
            OpenDeviceInfo();
            return 0;
        case WM_OPEN_NETWORK_CONFIG:
            OpenNetworkConfig();
            return 0;
        case WM_NETWORK_APPLIED:
            OnNetworkApplied();
            return 0;
        case WM_SWALLOWED_APP_MESSAGE:
            return 0;
        default:
            break;
    }
    return lt::ui::DefaultWindowHandling(*this, m_paintManager.get(), uMsg, wParam, lParam);
}

LRESULT CMainSearchWnd::OnCreate() {
    lt::ui::MakeFrameless(m_hWnd);

    m_paintManager->Init(m_hWnd);
    {
        CDialogBuilderCallBack pages;
        CDialogBuilder builder;
        CControlUI* root =
            builder.Create("mvx_uiskin.xml", nullptr, &pages, m_paintManager.get(), nullptr);
        m_paintManager->AttachDialog(root);
    }
    m_paintManager->AddNotifier(this);
    BindControls();
    return 0;
}

void CMainSearchWnd::BindControls() {
    CPaintManagerUI& pm = *m_paintManager;
    m_minBtn = Bind<CButtonUI>(pm, "minbtn");
    m_closeBtn = Bind<CButtonUI>(pm, "closebtn");
    m_scanBtn = Bind<CButtonUI>(pm, "scanbtn");
    m_searchBtn = Bind<CButtonUI>(pm, "searchbtn");
    m_addSearchBtn = Bind<CButtonUI>(pm, "addsearchbtn");
    m_modifyBtn = Bind<CButtonUI>(pm, "modifybtn");
    m_addManualBtn = Bind<CButtonUI>(pm, "addmanualbtn");
    m_deleteAllBtn = Bind<CButtonUI>(pm, "deleteallbtn");
    m_stopUpgradeBtn = Bind<CButtonUI>(pm, "stopupgradebtn");
    m_upgradeAllBtn = Bind<CButtonUI>(pm, "upgradeallbtn");
    m_pathEdit = Bind<CEditUI>(pm, "pathedit");
    m_ipText = Bind<CLabelUI>(pm, "iptext");
    m_ipEdit = Bind<CEditUI>(pm, "ipedit");
    m_dataPortEdit = Bind<CEditUI>(pm, "dataportedit");
    m_httpPortEdit = Bind<CEditUI>(pm, "httpportedit");
    m_userEdit = Bind<CEditUI>(pm, "useredit");
    m_pwdEdit = Bind<CEditUI>(pm, "pwdedit");
    m_versionEdit = Bind<CEditUI>(pm, "versionedit");
    m_searchCheckBox = Bind<CCheckBoxUI>(pm, "searchcheckbox");
    m_deviceListCheckBox = Bind<CCheckBoxUI>(pm, "devicelistcheckbox");
    m_searchList = Bind<CListUI>(pm, "searchlistctrl");
    m_devicesList = Bind<CListUI>(pm, "deviceslistctrl");
    m_devTypeCombo = Bind<CComboUI>(pm, "devtypecombo");

    if (m_addSearchBtn != nullptr) {
        m_addSearchBtn->SetToolTip("Default login user name is admin and Password is empty.");
    }
    if (m_modifyBtn != nullptr) {
        m_modifyBtn->SetToolTip("Custom login user name and password.");
    }
    if (m_pathEdit != nullptr) {
        // A chosen path may be far longer than an edit's usual limit; cut,
        // it would name another file or none.
        m_pathEdit->SetMaxChar(PATH_EDIT_MAX_CHARS);
    }
    for (CListUI* list : {m_searchList, m_devicesList}) {
        if (list != nullptr) {
            list->SetItemLineColor(LIST_LINE_COLOR);
        }
    }
}

LRESULT CMainSearchWnd::HitTest(LPARAM screenPoint) const {
    POINT pt{static_cast<int16_t>(screenPoint & 0xFFFF),
             static_cast<int16_t>((screenPoint >> 16) & 0xFFFF)};
    ScreenToClient(m_hWnd, &pt);
    RECT client{};
    GetClientRect(m_hWnd, &client);
    const RECT& box = m_paintManager->GetSizeBox();
    const RECT& caption = m_paintManager->GetCaptionRect();

    const bool left = pt.x < client.left + box.left;
    const bool right = pt.x > client.right - box.right;
    if (pt.y < client.top + box.top) {
        return left ? HTTOPLEFT : right ? HTTOPRIGHT : HTTOP;
    }
    if (pt.y > client.bottom - box.bottom) {
        return left ? HTBOTTOMLEFT : right ? HTBOTTOMRIGHT : HTBOTTOM;
    }
    if (left) {
        return HTLEFT;
    }
    if (right) {
        return HTRIGHT;
    }
    if (pt.x >= client.left + caption.left && pt.x < client.right - caption.right &&
        pt.y >= caption.top && pt.y < caption.bottom) {
        CControlUI* control = m_paintManager->FindControl(pt);
        if (control != nullptr && std::strcmp(control->GetClass(), "ButtonUI") != 0) {
            return HTCAPTION;
        }
    }
    return HTCLIENT;
}

void CMainSearchWnd::OnNetworkApplied() {
    if (m_devicesList == nullptr) {
        return;
    }
    const int row = m_devicesList->SelectedIndex();
    if (row >= 0) {
        SetCellText(m_devicesList, row, 1, "Offline");
    }
}

void CMainSearchWnd::FinalMessageHook(HWND hWnd) {
    CWindowWnd::FinalMessageHook(hWnd);
    delete this;
}
