#include "app/main_search_wnd.h"

#include <algorithm>
#include "app/questions.h"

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
#include "ui/background_work.h"
#include "ui/control_factory.h"
#include "ui/window_frame.h"

using lt::discovery::SearchEndpoints;

namespace {

// The longest path Linux takes.
constexpr int PATH_EDIT_MAX_CHARS = 4096;

// A part's worker: counted background work, which the window's end waits
// for.
void RunCounted(const CUiPoster& poster, std::function<void()> work) {
    lt::ui::RunInBackground<bool>(
        poster,
        [work = std::move(work)] {
            work();
            return true;
        },
        [](bool) {});
}

}  // namespace

CMainSearchWnd::CMainSearchWnd()
    : m_paintManager(std::make_unique<CPaintManagerUI>()),
      m_poster(m_ui.Poster()),
      m_progressReports(m_poster, PROGRESS_REPAINT_INTERVAL,
                        [this](const std::vector<ProgressReport>& reports) {
                            ShowProgressReports(reports);
                        }),
      m_search(*this, [poster = m_poster](std::function<void()> work) {
          return poster.Post(std::move(work));
      }),
      m_list(*this, *this,
             [poster = m_poster](std::function<void()> work) {
                 return poster.Post(std::move(work));
             }),
      m_batch(
          *this,
          [poster = m_poster](std::function<void()> work) { return poster.Post(std::move(work)); },
          [poster = m_poster](std::function<void()> work) { RunCounted(poster, std::move(work)); }),
      m_adding(m_list, m_batch, *this,
               [poster = m_poster](std::function<void()> work) {
                   return poster.Post(std::move(work));
               }),
      m_import(
          m_list, m_site, *this,
          [poster = m_poster](std::function<void()> work) { return poster.Post(std::move(work)); },
          [poster = m_poster](std::function<void()> work) { RunCounted(poster, std::move(work)); }) {
    m_search.SetKnownDetails([this] { return KnownDetailsOfListedDevices(); });
    m_list.SetDetailsSearchSource([this] { return m_search.DetailsSearchForDevices(); });
}

CMainSearchWnd::~CMainSearchWnd() {
    assert(IsUiThread());
    // Devices first: once a device is destroyed its thread never reports
    // again, and a report in progress is waited for, so nothing reaches this
    // window after it is freed.
    OwnedDevices devices = m_list.TakeAll();
    for (std::unique_ptr<CUpgradeDevice>& device : devices) {
        DestroyDevice(std::move(device));
    }
    OnDestroy();
    if (std::shared_ptr<PreparedFirmware> prepared = m_batch.TakePreparedFirmware()) {
        prepared->Discard();
    }
    JoinLocalIpThread();
    LoginCredentials::Release();
}

SIZE CMainSearchWnd::OpeningSize(const RECT& workArea) {
    const int width = workArea.right - workArea.left;
    const int height = workArea.bottom - workArea.top;
    // A work area without width or height gives the default for that side. One of 1920 by 600
    // gives 1043 by 600.
    return SIZE{width > 0 ? std::min(WIDTH, width) : WIDTH,
                height > 0 ? std::min(HEIGHT, height) : HEIGHT};
}

LPCTSTR CMainSearchWnd::WindowClassName() const {
    return "morvane_wnd";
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
                if (m_batch.IsRunning() && !ConfirmQuitDuringUpgrade(m_hWnd)) {
                    return 0;
                }
                // Out of sight before the last save, which may wait for the
                // secret store.
                ::ShowWindow(m_hWnd, SW_HIDE);
                FinishSite();
                PostQuitMessage(0);
            }
            return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
        case WM_TIMER:
            if (wParam == STATUS_RETRY_TIMER) {
                RetryStatusThreads();
                return 0;
            }
            if (wParam == SEARCH_CLOCK_TIMER) {
                ShowSearchClock();
                return 0;
            }
            break;
        case WM_OPEN_DEVICE_INFO:
            OpenDeviceInfo();
            return 0;
        case WM_OPEN_NETWORK_CONFIG:
            OpenNetworkConfig();
            return 0;
        case WM_NETWORK_APPLIED:
            OnNetworkApplied();
            return 0;
        case WM_NETWORK_APPLYING:
            OnNetworkApplying(wParam != 0);
            return 0;
        case WM_SWALLOWED_APP_MESSAGE:
            return 0;
        case WM_KEYDOWN:
            if (OnFindKey(wParam) || OnListKey(wParam)) {
                ScheduleListCounts();
                return 0;
            }
            break;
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
    // Binding looks the controls up by name through the paint manager, so the tree must be
    // attached first.
    BindControls();
    return 0;
}

void CMainSearchWnd::BindControls() {
    BindMainWindowControls(*m_paintManager, m_controls);
    const MainWindowControls& c = m_controls;
    const ClickAction actions[] = {
        {c.minBtn, &CMainSearchWnd::OnMinimizeButton},
        {c.closeBtn, &CMainSearchWnd::OnCloseButton},
        {c.scanBtn, &CMainSearchWnd::ChooseUpgradeFile},
        {c.searchBtn, &CMainSearchWnd::StartSearch},
        {c.addSearchBtn, &CMainSearchWnd::AddTickedResultsWithDefaultLogin},
        {c.modifyBtn, &CMainSearchWnd::AddTickedResultsWithLogin},
        {c.assignBtn, &CMainSearchWnd::AssignTickedResults},
        {c.addManualBtn, &CMainSearchWnd::AddDeviceByHand},
        {c.searchCheckBox, &CMainSearchWnd::OnSearchHeaderBox},
        {c.deviceListCheckBox, &CMainSearchWnd::OnDeviceHeaderBox},
        {c.deleteAllBtn, &CMainSearchWnd::DeleteTickedDevices},
        {c.upgradeAllBtn, &CMainSearchWnd::UpgradeTickedDevices},
        {c.stopUpgradeBtn, &CMainSearchWnd::StopUpgrade},
        {c.retryFailedBtn, &CMainSearchWnd::RetryFailed},
        {c.siteBtn, &CMainSearchWnd::OnSiteButton},
    };
    m_clickActions.clear();
    for (const ClickAction& action : actions) {
        // A control missing from the layout is never a sender.
        if (action.control != nullptr) {
            m_clickActions.push_back(action);
        }
    }

    if (m_controls.addSearchBtn != nullptr) {
        m_controls.addSearchBtn->SetToolTip(
            "Default login user name is admin and Password is empty.");
    }
    if (m_controls.modifyBtn != nullptr) {
        m_controls.modifyBtn->SetToolTip("Custom login user name and password.");
    }
    if (m_controls.pathEdit != nullptr) {
        // A chosen path may be far longer than an edit's usual limit; cut,
        // it would name another file or none.
        m_controls.pathEdit->SetMaxChar(PATH_EDIT_MAX_CHARS);
    }
    for (CListUI* list : {m_controls.searchList, m_controls.devicesList}) {
        if (list != nullptr) {
            list->SetItemLineColor(LIST_LINE_COLOR);
        }
    }
}

LRESULT CMainSearchWnd::HitTest(LPARAM screenPoint) const {
    // Each half is a signed 16-bit number: 0xFFF6 is -10, a point left of the main screen, and
    // would read as 65526 without the cast.
    POINT pt{static_cast<int16_t>(screenPoint & 0xFFFF),
             static_cast<int16_t>((screenPoint >> 16) & 0xFFFF)};
    ScreenToClient(m_hWnd, &pt);
    RECT client{};
    GetClientRect(m_hWnd, &client);
    const RECT& box = m_paintManager->GetSizeBox();
    const RECT& caption = m_paintManager->GetCaptionRect();

    // The size box holds border widths, not coordinates: with left 4 and the client area starting
    // at 0, x from 0 to 3 is in the left border. Top and bottom are tested before the sides, so
    // that a corner resizes both ways.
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
    // The caption's left and right are distances from the window's sides, while its top and bottom
    // are plain y positions.
    if (pt.x >= client.left + caption.left && pt.x < client.right - caption.right &&
        pt.y >= caption.top && pt.y < caption.bottom) {
        CControlUI* control = m_paintManager->FindControl(pt);
        // A button in the caption must get its own clicks, so it counts as client area; another
        // control there drags the window.
        if (control != nullptr && std::strcmp(control->GetClass(), "ButtonUI") != 0) {
            return HTCAPTION;
        }
    }
    return HTCLIENT;
}

void CMainSearchWnd::FinalMessageHook(HWND hWnd) {
    CWindowWnd::FinalMessageHook(hWnd);
    // The window owns itself from here, so it must have been made with new, and nothing may touch
    // it afterwards.
    delete this;
}

void CMainSearchWnd::CancelStaging() {
    m_batch.CancelStaging();
}

void CMainSearchWnd::OnDestroy() {
    SaveViewSettingsNow();
    m_windowAlive.store(0);
    CancelStaging();
    StopLocalIpThread();
}
