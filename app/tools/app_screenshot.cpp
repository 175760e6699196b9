// Drives the real main window on the demo LAN the way a user would (search,
// tick results, add them with a login, add one by hand) and saves a picture
// after each step. It searches with the program's own broadcast, so it runs
// only inside a network namespace (scripts/screenshot-app starts it in the
// demo LAN's PC namespace) and refuses to run in the root namespace.
//
// With a folder of sample firmware (devsim write-firmware) it goes on with
// two batch upgrades: cameras, then recorders of which one fails. Last come
// the site menu and the activity log of everything done (the site is kept in
// the output folder; a secret store is needed for its passwords). With
// --commissioning instead (on the demo LAN's commissioning preset) it gives
// the new cameras sharing one factory address addresses of their own.
//
//   app_screenshot <skin folder holding skin.zip> <output folder> [firmware folder]
//   app_screenshot <skin folder holding skin.zip> <output folder> --commissioning
#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/list_views.h"
#include "app/main_search_wnd.h"
#include "app/model_confirm_wnd.h"
#include "app/user_info_wnd.h"
#include "ui/assign_addresses_wnd.h"
#include "ui/device_local_info_wnd.h"
#include "device/upgrade_device.h"
#include "platform/module_directory.h"
#include "sdk/net_sdk.h"
#include "toolkit/button.h"
#include "toolkit/combo.h"
#include "toolkit/container.h"
#include "toolkit/dialogs.h"
#include "toolkit/edit.h"
#include "toolkit/list.h"
#include "toolkit/win_api.h"
#include "ui/menu_wnd.h"

namespace {

// True when this process may be in the namespace of the machine's real
// network: the same namespace as the first process, or any interface backed
// by a device (a real network card) in sight.
bool MayReachARealNetwork() {
    struct stat self {};
    struct stat init {};
    if (stat("/proc/self/ns/net", &self) != 0) {
        return true;
    }
    if (stat("/proc/1/ns/net", &init) == 0 && self.st_ino == init.st_ino &&
        self.st_dev == init.st_dev) {
        return true;
    }
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/sys/class/net", error)) {
        std::error_code linkError;
        if (std::filesystem::exists(entry.path() / "device", linkError)) {
            return true;
        }
    }
    return static_cast<bool>(error);
}

bool WaitFor(const std::function<bool()>& condition, int limitMs) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > limitMs) {
            return false;
        }
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return true;
}

void Settle(int ms = 150) {
    WaitFor([] { return false; }, ms);
}

class Driver {
public:
    Driver(CMainSearchWnd& window, QString out) : m_window(window), m_out(std::move(out)) {}

    CControlUI* Find(const char* name) { return m_window.PaintManager().FindControl(name); }
    CListUI* List(const char* name) { return dynamic_cast<CListUI*>(Find(name)); }
    void Click(const char* name) {
        if (auto* button = dynamic_cast<CButtonUI*>(Find(name));
            button == nullptr || !button->Activate()) {
            std::fprintf(stderr, "cannot click %s\n", name);
        }
    }
    void Type(const char* name, const char* text) {
        if (CControlUI* c = Find(name)) {
            c->SetText(text);
        }
    }

    // The window as painted, and the whole screen (dialogs included).
    void Shot(const char* name) {
        Settle();
        m_window.PaintManager().UpdateLayout();
        Save(m_window.GetHWND()->grab().toImage(), name);
    }
    void ScreenShot(const char* name) {
        Settle();
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            Save(screen->grabWindow(0).toImage(), name);
        }
    }
    void Save(const QImage& image, const char* name) {
        const QString path = QDir(m_out).filePath(name);
        if (image.isNull() || !image.save(path)) {
            std::fprintf(stderr, "cannot write %s\n", path.toUtf8().constData());
            m_ok = false;
            return;
        }
        std::printf("%s\n", path.toUtf8().constData());
    }

    // A right click on a row as the mouse gives it; false without the row.
    bool RightClickRow(CListUI* list, int row) {
        auto* element = row >= 0 ? dynamic_cast<CContainerUI*>(list->GetItemAt(row)) : nullptr;
        CControlUI* cell = element != nullptr ? element->GetItemAt(3) : nullptr;
        if (cell == nullptr) {
            std::fprintf(stderr, "no row for the menu\n");
            m_ok = false;
            return false;
        }
        Press(m_window.GetHWND(), cell->GetPos(), Qt::RightButton);
        return true;
    }

    // A picture of the screen with a row's context menu, and Escape to
    // close the menu again.
    void ShowRowMenu(CListUI* list, int row, const char* name) {
        if (!RightClickRow(list, row)) {
            return;
        }
        Settle(400);
        ScreenShot(name);
        QWidget* window = m_window.GetHWND();
        if (QWidget* menu = QApplication::activeWindow(); menu != nullptr && menu != window) {
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(menu, &escape);
        }
        Settle();
    }

    // A press and release of `button` in the middle of `rc` of `window`.
    static void Press(QWidget* window, const RECT& rc, Qt::MouseButton button) {
        const QPointF local((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
        const QPointF global = window->mapToGlobal(local);
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, local, local, global, button,
                              type == QEvent::MouseButtonPress ? button : Qt::NoButton,
                              Qt::NoModifier);
            QApplication::sendEvent(window, &event);
        }
    }

    // The context menu once it is open; null when none opens.
    static CMenuWnd* OpenMenu() {
        CMenuWnd* menu = nullptr;
        WaitFor(
            [&] {
                for (QWidget* widget : QApplication::topLevelWidgets()) {
                    CWindowWnd* window = CWindowWnd::FromHandle(widget);
                    if (window != nullptr && widget->isVisible() &&
                        std::string(window->WindowClassName()) == "MenuWnd") {
                        menu = dynamic_cast<CMenuWnd*>(window);
                    }
                }
                return menu != nullptr;
            },
            5000);
        return menu;
    }

    // A left click on the entry `name` of the context menu once it is
    // open; false when no menu with that entry opened.
    bool ClickMenuEntry(const char* name) {
        CMenuWnd* menu = OpenMenu();
        // Its entries have their places once it has been laid out.
        Settle(300);
        CControlUI* entry = menu != nullptr ? menu->PaintManager().FindControl(name) : nullptr;
        if (entry == nullptr) {
            std::fprintf(stderr, "no menu entry %s\n", name);
            m_ok = false;
            return false;
        }
        Press(menu->GetHWND(), entry->GetPos(), Qt::LeftButton);
        return true;
    }

    int RowOf(CListUI* list, int column, const std::string& text) {
        for (int row = 0; list != nullptr && row < list->GetCount(); ++row) {
            if (std::string(CellText(list, row, column)) == text) {
                return row;
            }
        }
        return -1;
    }

    bool m_ok = true;

private:
    CMainSearchWnd& m_window;
    QString m_out;
};

CUserInfoWnd* OpenDialog() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = dynamic_cast<CUserInfoWnd*>(CWindowWnd::FromHandle(widget))) {
            return dialog;
        }
    }
    return nullptr;
}

// Once the login dialog is open with its default user, `fill` types into
// it and answers it. Polled, as the dialog runs a loop of its own.
void AnswerLoginDialog(std::function<void(CPaintManagerUI& pm, CControlUI* user)> fill) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, fill = std::move(fill)] {
        CUserInfoWnd* dialog = OpenDialog();
        if (dialog == nullptr) {
            return;
        }
        CPaintManagerUI& pm = dialog->PaintManager();
        CControlUI* user = pm.FindControl("user_edit");
        if (user == nullptr || user->GetText() != "admin") {
            return;
        }
        poll->stop();
        poll->deleteLater();
        fill(pm, user);
        dynamic_cast<CButtonUI*>(pm.FindControl("okbtn"))->Activate();
    });
    poll->start(20);
}

void Script(Driver& d) {
    WaitFor([&] { return d.Find("iptext")->GetText().find("Unknown") == std::string::npos; }, 5000);
    d.Shot("01-start.png");

    d.Click("searchbtn");
    d.Shot("02-searching.png");
    WaitFor([&] { return d.Find("searchbtn")->IsEnabled(); }, 30000);
    d.Shot("03-results.png");
    // The cameras that answered only the ONVIF search follow the native
    // devices: the list's end shows them with their mark.
    {
        CListUI* found = d.List("searchlistctrl");
        found->EnsureVisible(found->GetCount() - 1);
        d.Shot("03-results-onvif.png");
        found->EnsureVisible(0);
    }

    // Tick three cameras, one of which has its own login, and add them
    // with that login.
    CListUI* results = d.List("searchlistctrl");
    for (const char* ip : {"192.168.77.11", "192.168.77.13", "192.168.77.31"}) {
        int row = d.RowOf(results, 2, ip);
        if (row >= 0) {
            results->SelectItem(row, false, true);
        }
    }
    d.Shot("04-ticked.png");
    AnswerLoginDialog([&d](CPaintManagerUI& pm, CControlUI* user) {
        d.ScreenShot("05-login-dialog.png");
        user->SetText("installer");
        pm.FindControl("pwd_edit")->SetText("Cam#2024");
        d.ScreenShot("06-login-typed.png");
    });
    d.Click("modifybtn");
    CListUI* devices = d.List("deviceslistctrl");
    WaitFor([&] { return d.RowOf(devices, 1, "Online") >= 0; }, 20000);
    d.Shot("07-added.png");

    // The same addresses again with the default login (both other ways).
    d.Click("manualmenubtn");
    d.Type("ipedit", "192.168.077.023");
    d.Type("dataportedit", "60a6");
    d.Click("addmanualbtn");
    d.Shot("08-manual-check.png");
    d.Type("dataportedit", "6036");
    if (auto* kind = dynamic_cast<CComboUI*>(d.Find("devtypecombo"))) {
        kind->SelectItem(1);
    }
    d.Click("addmanualbtn");
    d.Shot("09-manual-added.png");
    WaitFor(
        [&] {
            int row = d.RowOf(devices, 3, "192.168.77.23");
            return row >= 0 && !std::string(CellText(devices, row, 4)).empty();
        },
        20000);
    WaitFor(
        [&] {
            for (int row = 0; row < devices->GetCount(); ++row) {
                if (std::string(CellText(devices, row, 1)) != "Online") {
                    return false;
                }
            }
            return true;
        },
        15000);
    d.Click("searchmenubtn");
    d.Shot("10-online.png");
    d.ScreenShot("11-screen.png");
    d.ShowRowMenu(devices, d.RowOf(devices, 3, "192.168.77.23"), "11-menu.png");
}

// Ticks exactly the device rows whose kind (column 2) is `kind` and that are
// online; their rows.
std::vector<int> TickOnline(Driver& d, const char* kind) {
    CListUI* devices = d.List("deviceslistctrl");
    std::vector<int> rows;
    for (int row = 0; row < devices->GetCount(); ++row) {
        const bool tick = std::string(CellText(devices, row, 2)) == kind &&
                          std::string(CellText(devices, row, 1)) == "Online";
        if (CCheckBoxUI* box = RowTickBox(devices, row)) {
            box->SetCheck(tick, false);
        }
        if (tick) {
            rows.push_back(row);
        }
    }
    return rows;
}

// Every one of `rows` shows one of the end texts of an upgrade.
bool Finished(Driver& d, const std::vector<int>& rows) {
    CListUI* devices = d.List("deviceslistctrl");
    for (int row : rows) {
        const std::string text(CellText(devices, row, 6));
        if (text != "Upgrade Success." && text != "Upgrade Failed.") {
            return false;
        }
    }
    return true;
}

void AddByHand(Driver& d, const char* ip, const char* port, int kindIndex) {
    d.Click("manualmenubtn");
    d.Type("ipedit", ip);
    d.Type("dataportedit", port);
    if (auto* kind = dynamic_cast<CComboUI*>(d.Find("devtypecombo"))) {
        kind->SelectItem(kindIndex);
    }
    d.Click("addmanualbtn");
    d.Click("searchmenubtn");
}

void UpgradeScript(Driver& d, const std::string& firmware) {
    CListUI* devices = d.List("deviceslistctrl");
    // A slow camera, a recorder that fails at 60% and one that does not.
    AddByHand(d, "192.168.77.12", "5000", 2);
    AddByHand(d, "192.168.77.32", "5000", 0);
    AddByHand(d, "192.168.77.33", "5000", 0);
    WaitFor(
        [&] {
            return d.RowOf(devices, 3, "192.168.77.32") >= 0 &&
                   std::string(CellText(devices, d.RowOf(devices, 3, "192.168.77.32"), 1)) ==
                       "Online";
        },
        20000);

    // The file: chosen through the open-file dialog's place.
    std::string chosen = firmware + "/IPC_V2.1.0.img";
    SetOpenFileDialogHook([&chosen](HWND, const CDuiString&, CDuiString& path) {
        path = chosen;
        return true;
    });
    TickOnline(d, "IPC");
    d.Click("scanbtn");
    d.Shot("12-file-chosen.png");

    // A recorder among the cameras: the kind message.
    const int recorder = d.RowOf(devices, 2, "NVR");
    if (recorder >= 0) {
        RowTickBox(devices, recorder)->SetCheck(true, false);
    }
    QTimer::singleShot(300, [&d] {
        d.ScreenShot("13-kind-message.png");
        if (QWidget* box = QApplication::activeModalWidget()) {
            box->close();
        }
    });
    d.Click("upgradeallbtn");

    const std::vector<int> cameras = TickOnline(d, "IPC");
    d.Click("upgradeallbtn");
    WaitFor(
        [&] {
            return d.RowOf(devices, 6, "Upgrade Success.") >= 0 ||
                   std::string(CellText(devices, d.RowOf(devices, 3, "192.168.77.12"), 6))
                           .find('%') != std::string::npos;
        },
        20000);
    Settle(1500);
    d.Shot("14-cameras-upgrading.png");
    WaitFor([&] { return Finished(d, cameras); }, 60000);
    d.Shot("15-cameras-upgraded.png");

    // The recorders: one fails, the other is back after its restart.
    chosen = firmware + "/NVR_V4.3.0.tar";
    WaitFor([&] { return d.Find("scanbtn")->IsEnabled(); }, 5000);
    d.Click("scanbtn");
    const std::vector<int> recorders = TickOnline(d, "NVR");
    d.Click("upgradeallbtn");
    Settle(2500);
    d.Shot("16-recorders-upgrading.png");
    WaitFor([&] { return Finished(d, recorders); }, 60000);
    d.Shot("17-recorder-failed.png");
    // The retry beside the summary ticks the failed recorder and leaves
    // the batch, as the stop button would.
    d.Click("retryfailedbtn");
    Settle(300);
    d.Shot("17-batch-retry.png");
    WaitFor(
        [&] {
            for (int row = 0; row < devices->GetCount(); ++row) {
                if (std::string(CellText(devices, row, 1)) != "Online") {
                    return false;
                }
            }
            return true;
        },
        30000);
    d.Shot("18-stopped-and-back.png");
    SetOpenFileDialogHook(nullptr);
}

// The site menu over the window, then the log it opens.
// An ONVIF camera added from the search with its own login: it logs in
// through ONVIF and shows Online with the MAC and version it told.
void OnvifScript(Driver& d) {
    d.Click("searchmenubtn");
    CListUI* results = d.List("searchlistctrl");
    const int row = d.RowOf(results, 2, "192.168.77.51");
    if (row < 0) {
        std::fprintf(stderr, "the ONVIF camera 192.168.77.51 was not found\n");
        d.m_ok = false;
        return;
    }
    results->SelectItem(row, false, true);
    AnswerLoginDialog([](CPaintManagerUI& pm, CControlUI*) {
        pm.FindControl("pwd_edit")->SetText("Onvif#51");
    });
    d.Click("modifybtn");
    CListUI* devices = d.List("deviceslistctrl");
    WaitFor(
        [&] {
            const int listed = d.RowOf(devices, 3, "192.168.77.51");
            return listed >= 0 && std::string(CellText(devices, listed, 1)) == "Online" &&
                   !std::string(CellText(devices, listed, 4)).empty();
        },
        20000);
    devices->EnsureVisible(d.RowOf(devices, 3, "192.168.77.51"));
    d.Shot("21-onvif-online.png");

    // Its details from the row's menu: what its device service told (maker,
    // model, serial number, hardware id) and how far its clock is off. The
    // dialog runs a loop of its own: it is looked for while it is open.
    auto* poll = new QTimer;
    bool shown = false;
    QObject::connect(poll, &QTimer::timeout, [&d, &shown, poll] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = dynamic_cast<CDeviceLocalInfoWnd*>(CWindowWnd::FromHandle(widget));
            if (dialog == nullptr || !widget->isVisible()) {
                continue;
            }
            poll->stop();
            poll->deleteLater();
            shown = true;
            Settle(300);
            d.Save(widget->grab().toImage(), "21-onvif-details.png");
            dynamic_cast<CButtonUI*>(dialog->PaintManager().FindControl("cancelbtn"))->Activate();
            return;
        }
    });
    poll->start(20);
    const int listed = d.RowOf(devices, 3, "192.168.77.51");
    devices->SelectItem(listed);
    if (d.RightClickRow(devices, listed)) {
        d.ClickMenuEntry("menu_remote_info");
    }
    if (!WaitFor([&shown] { return shown; }, 5000)) {
        std::fprintf(stderr, "the details of 192.168.77.51 did not open (row %d, current %d)\n",
                     listed, devices->SelectedIndex());
        poll->deleteLater();
        d.m_ok = false;
    }
    Settle(500);
}

// Two more ONVIF cameras, each with its own login, and an upgrade of the
// three: the confirmation of a file per model (two TC100, one TC200),
// pictured with the first model confirmed, then cancelled.
void OnvifFirmwareScript(Driver& d, const std::string& firmware) {
    CListUI* devices = d.List("deviceslistctrl");
    for (const char* camera : {"192.168.77.52", "192.168.77.53"}) {
        d.Click("searchmenubtn");
        CListUI* results = d.List("searchlistctrl");
        const int row = d.RowOf(results, 2, camera);
        if (row < 0) {
            std::fprintf(stderr, "the ONVIF camera %s was not found\n", camera);
            d.m_ok = false;
            return;
        }
        for (int other = 0; other < results->GetCount(); ++other) {
            if (CCheckBoxUI* box = RowTickBox(results, other)) {
                box->SetCheck(false, false);
            }
        }
        results->SelectItem(row, false, true);
        const std::string password = std::string("Onvif#") + (camera + 11);
        AnswerLoginDialog([password](CPaintManagerUI& pm, CControlUI*) {
            pm.FindControl("pwd_edit")->SetText(password.c_str());
        });
        d.Click("modifybtn");
        WaitFor(
            [&] {
                const int listed = d.RowOf(devices, 3, camera);
                return listed >= 0 && std::string(CellText(devices, listed, 1)) == "Online" &&
                       !std::string(CellText(devices, listed, 4)).empty();
            },
            20000);
    }
    if (TickOnline(d, "IPC \u00B7 ONVIF").size() != 3) {
        std::fprintf(stderr, "the three ONVIF cameras are not online\n");
        d.m_ok = false;
        return;
    }
    if (auto* path = dynamic_cast<CEditUI*>(d.Find("pathedit"))) {
        path->SetText((firmware + "/IPC_V2.1.0.img").c_str());
    }
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, &d] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = dynamic_cast<CModelConfirmWnd*>(CWindowWnd::FromHandle(widget));
            if (dialog == nullptr || !widget->isVisible()) {
                continue;
            }
            poll->stop();
            poll->deleteLater();
            if (CCheckBoxUI* first = dialog->ConfirmBox(0)) {
                first->SetCheck(true);
            }
            d.ScreenShot("22-model-confirm-wm.png");
            d.Save(widget->grab().toImage(), "22-model-confirm.png");
            dialog->Close(IDCANCEL);
            return;
        }
    });
    poll->start(100);
    d.Click("upgradeallbtn");
}

void SiteScript(Driver& d) {
    d.Click("sitebtn");
    Driver::OpenMenu();
    d.ScreenShot("19-site-menu.png");
    QTimer::singleShot(800, [&d] {
        d.ScreenShot("20-activity-log.png");
        if (QWidget* log = QApplication::activeModalWidget()) {
            log->close();
        }
    });
    if (!d.ClickMenuEntry("menu_site_log")) {
        return;
    }
    Settle(1500);
}

CAssignAddressesWnd* OpenAssignDialog() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = dynamic_cast<CAssignAddressesWnd*>(CWindowWnd::FromHandle(widget))) {
            return dialog;
        }
    }
    return nullptr;
}

// The eight cameras on the factory address are marked, ticked and given
// 192.168.77.100 onwards; the camera already at .103 is skipped.
void CommissioningScript(Driver& d) {
    WaitFor([&] { return d.Find("iptext")->GetText().find("Unknown") == std::string::npos; }, 5000);
    d.Click("searchbtn");
    WaitFor([&] { return d.Find("searchbtn")->IsEnabled(); }, 30000);
    d.Shot("c1-conflicts.png");
    CListUI* results = d.List("searchlistctrl");
    for (int row = 0; row < results->GetCount(); ++row) {
        if (std::string(CellText(results, row, SEARCH_IP_COLUMN)) == "192.168.1.10") {
            RowTickBox(results, row)->SetCheck(true, false);
        }
    }
    d.Shot("c2-ticked.png");
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [&d, poll] {
        CAssignAddressesWnd* dialog = OpenAssignDialog();
        if (dialog == nullptr) {
            return;
        }
        poll->stop();
        poll->deleteLater();
        CPaintManagerUI& pm = dialog->PaintManager();
        Settle(300);
        d.ScreenShot("c3-dialog.png");
        pm.FindControl("firstedit")->SetText("192.168.77.100");
        pm.FindControl("gatewayedit")->SetText("192.168.77.1");
        pm.FindControl("dnsedit")->SetText("192.168.77.1");
        dynamic_cast<CButtonUI*>(pm.FindControl("planbtn"))->Activate();
        d.ScreenShot("c4-plan.png");
        dynamic_cast<CButtonUI*>(pm.FindControl("applybtn"))->Activate();
        d.ScreenShot("c5-waiting.png");
        WaitFor([dialog] { return !dialog->Busy(); }, 60000);
        d.ScreenShot("c6-assigned.png");
        dynamic_cast<CButtonUI*>(pm.FindControl("closebtn"))->Activate();
    });
    poll->start(20);
    d.Click("assignbtn");
    // The window's own search after the run.
    Settle(500);
    WaitFor([&] { return d.Find("searchbtn")->IsEnabled(); }, 30000);
    d.Shot("c7-found-again.png");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s <skin folder> <output folder> [firmware folder]\n",
                     argv[0]);
        return 2;
    }
    if (MayReachARealNetwork()) {
        std::fprintf(stderr,
                     "app_screenshot: refusing to broadcast a search where a real network "
                     "may be reached; run it through scripts/screenshot-app\n");
        return 2;
    }
    if (NET_SDK_Init() == 0) {
        return 1;
    }
    int result = 0;
    {
        QApplication application(argc, argv);
        std::printf("compositing manager: %s\n", IsCompositingManagerRunning() ? "yes" : "no");
        NET_SDK_SetConnectTime(5000, 3);
        NET_SDK_SetReconnect(15000, 1);
        CPaintManagerUI::SetResourcePath(argv[1]);
        CPaintManagerUI::SetResourceZip("skin.zip", false);
        const QString out = QString::fromLocal8Bit(argv[2]);
        QDir().mkpath(out);

        auto* window = new CMainSearchWnd;
        const QString site = QDir(out).filePath("demo-site.json");
        QFile::remove(site);
        window->SetStartSite(site);
        HWND hWnd = window->Create(nullptr, "LAN Trevisk", WS_VISIBLE | WS_OVERLAPPEDWINDOW,
                                   WS_EX_APPWINDOW | WS_EX_STATICEDGE, 0, 0, CMainSearchWnd::WIDTH,
                                   CMainSearchWnd::HEIGHT);
        if (hWnd == nullptr) {
            return 1;
        }
        window->SetIcon("app_icon.png");
        window->CenterWindow();
        window->ShowWindow(true);
        Driver driver(*window, out);
        const bool commissioning = argc == 4 && std::string(argv[3]) == "--commissioning";
        if (commissioning) {
            CommissioningScript(driver);
        } else {
            Script(driver);
        }
        if (argc == 4 && !commissioning) {
            // The staging folder is part of an installation; this tool has none.
            std::error_code error;
            std::filesystem::create_directories(lt::ModuleDirectory() + "/TMP", error);
            UpgradeScript(driver, argv[3]);
            OnvifScript(driver);
            OnvifFirmwareScript(driver, argv[3]);
        }
        SiteScript(driver);
        result = driver.m_ok ? 0 : 1;
        if (!StopAllConnections(std::chrono::seconds(6))) {
            // A thread is still inside the SDK: no Cleanup under it.
            return 1;
        }
        if (IsWindow(hWnd)) {
            DestroyWindow(hWnd);
        }
    }
    NET_SDK_Cleanup();
    return result;
}
