// Grabs the real context menus (over their real shadow windows) and the two
// device dialogs to PNG files, on Qt's offscreen platform.
//
//   dialogs_screenshot <skin folder holding skin.zip> <output folder>
//
// Nothing is sent anywhere: the network dialog is only shown and checked
// with an invalid address, and its frames would go to loopback.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QWidget>
#include <cstdio>
#include <functional>
#include <string>

#include <netinet/in.h>

#include "device/tests/device_internals.h"
#include "device/upgrade_device.h"
#include "toolkit/dialog_builder.h"
#include "toolkit/edit.h"
#include "toolkit/paint_manager.h"
#include "toolkit/win_api.h"
#include "ui/device_local_info_wnd.h"
#include "ui/menu_wnd.h"
#include "ui/network_config_wnd.h"
#include "ui/shade_window.h"

using lt::discovery::SearchEndpoints;
using lt::discovery::SetFieldText;

namespace {

// Pumps events until done() holds or limitMs has passed, then makes three more passes for work the
// last event queued. A timeout is not reported, so the caller simply goes on. With a predicate
// that stays false this is a plain wait of limitMs.
void RunUntil(const std::function<bool()>& done, int limitMs = 3000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < limitMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
    }
}

// A stand-in for the main window: one list that owns the menus.
class COwnerWnd : public CWindowWnd {
public:
    LPCTSTR WindowClassName() const override { return "owner_wnd"; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
        if (uMsg == WM_CREATE) {
            m_pm.Init(m_hWnd);
            CDialogBuilder builder;
            // The tree must be attached during WM_CREATE, because main looks up "deviceslistctrl"
            // straight after Create returns.
            m_pm.AttachDialog(
                builder.Create(R"(<Window size="900,600" bkcolor="#FFF3F5F8"><VerticalLayout>)"
                               R"(<List name="deviceslistctrl"/></VerticalLayout></Window>)",
                               nullptr, nullptr, &m_pm));
            return 0;
        }
        LRESULT result = 0;
        // The paint manager sees the message first, and result counts only when it returns true.
        // What it leaves goes to the base class.
        if (m_pm.MessageHandler(uMsg, wParam, lParam, result)) {
            return result;
        }
        return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
    }
    CPaintManagerUI m_pm;
};

// Failure is returned instead of ending the run, so the remaining images are still attempted.
bool Save(const QImage& image, const QString& folder, const char* name) {
    const QString path = folder + "/" + name;
    if (!image.save(path)) {
        std::fprintf(stderr, "cannot write %s\n", path.toUtf8().constData());
        return false;
    }
    std::printf("wrote %s\n", path.toUtf8().constData());
    return true;
}

// The menu as the user sees it: its shadow window beneath, the menu drawn
// only inside its window shape, over the owner's background colour.
QImage MenuOverShadow(CMenuWnd& menu) {
    QWidget* menuWindow = menu.GetHWND();
    QWidget* shadowWindow = menu.Shadow()->GetHWND();
    const int margin = 16;
    // The image leaves 16 pixels on each side, so a 200x150 menu gives 232x182. Any shadow
    // reaching further out than that is cut off.
    QImage out(menuWindow->size() + QSize(2 * margin, 2 * margin), QImage::Format_ARGB32);
    out.fill(QColor(0xF3, 0xF5, 0xF8));
    QPainter painter(&out);
    // Turns the two window positions into image coordinates. With the shadow at (196,146) and the
    // menu at (200,150), the shadow lands at (12,12) and the menu at (16,16).
    const QPoint shadowAt = shadowWindow->pos() - menuWindow->pos() + QPoint(margin, margin);
    painter.drawImage(shadowAt, shadowWindow->grab().toImage());
    // Set only after the shadow is painted, since the clip would otherwise cut off the part of the
    // shadow outside the menu.
    painter.setClipRegion(menuWindow->mask().translated(margin, margin));
    painter.drawImage(QPoint(margin, margin), menuWindow->grab().toImage());
    return out;
}

// Lets the dialog settle, runs the optional hook, grabs the picture, then closes the dialog and
// waits for its window to go. The dialog must already be created, and callers do not touch it
// afterwards.
QImage GrabDialog(CWindowWnd* dialog, const std::function<void()>& before = {}) {
    RunUntil([] { return false; }, 100);  // "windowinit" and the first check
    if (before) {
        before();
        RunUntil([] { return false; }, 50);
    }
    QImage image = dialog->GetHWND()->grab().toImage();
    // Taken before Close: the QPointer turns null if the widget is destroyed, where a raw pointer
    // would dangle in the wait below.
    QPointer<QWidget> window = dialog->GetHWND();
    dialog->Close(2);
    // Waiting here matters to main, whose dialogs point at a device or record on the stack that
    // goes away soon after this returns.
    RunUntil([&] { return window.isNull() || !IsWindow(window); });
    return image;
}

DeviceRecord SampleRecord() {
    // The braces value-initialise the record, so fields not set below do not hold stray memory.
    DeviceRecord r{};
    r.devType = DEV_TYPE_NVR;
    r.dataPort = 6036;
    r.httpPort = 80;
    SetFieldText(r.ip, "192.168.1.108");
    SetFieldText(r.subMask, "255.255.255.0");
    SetFieldText(r.gateway, "192.168.1.1");
    SetFieldText(r.dnsServer, "8.8.8.8");
    SetFieldText(r.mac, "00:1E:C2:9A:44:5F");
    SetFieldText(r.deviceId, "NVR-08-2231");
    SetFieldText(r.version, "V4.2.1 build 240611");
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <skin folder> <output folder>\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    CPaintManagerUI::SetResourcePath(argv[1]);
    CPaintManagerUI::SetResourceZip("skin.zip");
    const QString out = QString::fromUtf8(argv[2]);
    QDir().mkpath(out);
    bool ok = true;

    COwnerWnd owner;
    if (owner.Create(nullptr, "owner", WS_POPUP | WS_VISIBLE, 0, 40, 40, 900, 600) == nullptr) {
        return 1;
    }
    CControlUI* list = owner.m_pm.FindControl("deviceslistctrl");
    struct {
        int32_t kind;
        const char* file;
        const char* hover;
    } menus[] = {
        {MENU_KIND_REMOTE, "menu_remote_real.png", "menu_network"},
        {MENU_KIND_LOCAL, "menu_local_real.png", "menu_local_info"},
        {MENU_KIND_BROADCAST, "menu_broadcast_real.png", nullptr},
    };
    for (const auto& m : menus) {
        CMenuWnd* menu = ShowContextMenu(list, m.kind, POINT{200, 150});
        if (menu == nullptr || menu->Shadow() == nullptr) {
            std::fprintf(stderr, "no menu of kind %d\n", m.kind);
            ok = false;
            continue;
        }
        RunUntil([&] { return menu->Shadow()->RedrawCount() > 0; });
        if (m.hover != nullptr) {
            if (CControlUI* item = menu->PaintManager().FindControl(m.hover)) {
                const RECT& rc = item->GetPos();
                menu->SendMessageA(WM_MOUSEMOVE, 0,
                                   MAKELPARAM((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2));
                RunUntil([] { return false; }, 30);
            }
        }
        ok = Save(MenuOverShadow(*menu), out, m.file) && ok;
        QPointer<QWidget> window = menu->GetHWND();
        menu->Close(1);
        RunUntil([&] { return window.isNull() || !IsWindow(window); });
    }

    // Offline, online, and offline with Tab pressed until OK has the focus
    // (its ring shows).
    for (int look : {0, 1, 2}) {
        const bool online = look == 1;
        CUpgradeDevice device;
        device.SetRecord(SampleRecord());
        device.SetCredentials("admin", "123456");
        lt::testing::CDeviceInternals::SetOnline(device, online ? 1 : 0);
        auto* dialog = new CDeviceLocalInfoWnd;
        dialog->m_device = &device;
        if (dialog->Create(owner.GetHWND(), "", WS_POPUP | WS_VISIBLE, WS_EX_WINDOWEDGE, 0, 0,
                           CDeviceLocalInfoWnd::WIDTH, CDeviceLocalInfoWnd::HEIGHT) == nullptr) {
            delete dialog;
            ok = false;
            continue;
        }
        std::function<void()> before;
        if (look == 2) {
            before = [dialog] {
                for (int i = 0; i < 12; ++i) {
                    CControlUI* focus = dialog->PaintManager().GetFocus();
                    if (focus != nullptr && focus->GetName() == "okbtn") {
                        break;
                    }
                    QWidget* target = dialog->GetHWND()->focusWidget();
                    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
                    QApplication::sendEvent(target != nullptr ? target : dialog->GetHWND(), &tab);
                }
            };
        }
        const char* names[] = {"device_info_offline_real.png", "device_info_online_real.png",
                               "device_info_focus_real.png"};
        ok = Save(GrabDialog(dialog, before), out, names[look]) && ok;
    }

    for (bool invalid : {false, true}) {
        DeviceRecord record = SampleRecord();
        auto* dialog = new CNetWorkConfigWnd;
        dialog->m_broadcastMode = true;
        dialog->m_searchRecord = &record;
        dialog->m_mainWindow = &owner;
        // Never the LAN from this tool.
        dialog->m_endpoints = SearchEndpoints{INADDR_LOOPBACK, 0, INADDR_LOOPBACK, 9, false};
        if (dialog->Create(owner.GetHWND(), "", WS_POPUP | WS_VISIBLE, WS_EX_WINDOWEDGE, 0, 0,
                           CNetWorkConfigWnd::WIDTH, CNetWorkConfigWnd::HEIGHT) == nullptr) {
            delete dialog;
            ok = false;
            continue;
        }
        std::function<void()> before;
        if (invalid) {
            before = [dialog] {
                auto* dns =
                    dynamic_cast<CEditUI*>(dialog->PaintManager().FindControl("dnsserveredit"));
                if (dns != nullptr) {
                    dns->SetText("8.8.8");
                }
                dialog->RefreshApplyButton();
                dialog->ApplyChanges();
            };
        }
        ok = Save(GrabDialog(dialog, before), out,
                  invalid ? "network_broadcast_checked_real.png" : "network_broadcast_real.png") &&
             ok;
    }
    DestroyWindow(owner.GetHWND());
    return ok ? 0 : 1;
}
