// Renders the skin's windows to PNG files, for looking at the design without
// a desktop: the main window with each tab page (with sample rows in both
// lists), every dialog, and each context menu over its shadow frame.
//
//   skin_screenshot <skin folder holding skin.zip> <output folder>
//
// Runs on Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise.
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "ui/list_rows.h"
#include "toolkit/button.h"
#include "toolkit/combo.h"
#include "toolkit/container.h"
#include "toolkit/dialog_builder.h"
#include "toolkit/edit.h"
#include "toolkit/label.h"
#include "toolkit/list.h"
#include "toolkit/paint_manager.h"
#include "toolkit/render_engine.h"
#include "toolkit/window_wnd.h"
#include "ui/control_factory.h"

namespace {

// A window that shows one layout, as the real windows build theirs.
class CPreviewWnd : public CWindowWnd {
public:
    // The layout name is kept as a pointer, not copied, so it must outlive the window. The callers
    // here pass string literals.
    CPreviewWnd(const char* layout, bool withPages) : m_layout(layout), m_withPages(withPages) {}

    LPCTSTR WindowClassName() const override { return "preview_wnd"; }

    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
        if (uMsg == WM_CREATE) {
            m_paintManager.Init(m_hWnd);
            CDialogBuilderCallBack factory;
            CDialogBuilder builder;
            // The factory goes to the builder only for layouts with pages, which here means the
            // main window. The dialogs and menus are built without it.
            CControlUI* root = builder.Create(m_layout, nullptr, m_withPages ? &factory : nullptr,
                                              &m_paintManager, nullptr);
            // A layout that cannot be built is reported by name with the builder's own message,
            // which is the first place to look when a shot comes out blank.
            if (root == nullptr) {
                std::fprintf(stderr, "%s: %s\n", m_layout, builder.GetLastErrorMessage());
            }
            m_paintManager.AttachDialog(root);
            return 0;
        }
        LRESULT result = 0;
        // The paint manager is asked first, and only messages it does not handle reach the base
        // class.
        if (m_paintManager.MessageHandler(uMsg, wParam, lParam, result)) {
            return result;
        }
        return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
    }

    // Gives null for a name the layout lacks, so callers test the result before using it.
    CControlUI* Find(const char* name) const { return m_paintManager.FindControl(name); }
    CPaintManagerUI& Manager() { return m_paintManager; }

private:
    const char* m_layout;
    bool m_withPages;
    CPaintManagerUI m_paintManager;
};

// One sample row, built by the program's own row code.
void AddSampleRow(CListUI* list, bool ticked, const std::vector<const char*>& texts) {
    // Using the current count as the index appends the row. The texts must be in column order, and
    // their number is passed on as the column count.
    AddTextRow(list, list->GetCount(), ticked, texts.data(), static_cast<int>(texts.size()));
}

// A name missing from the layout is skipped silently, so a renamed control shows up as an unfilled
// field in the picture, not as an error.
void SetText(CPreviewWnd& wnd, const char* name, const char* text) {
    if (CControlUI* c = wnd.Find(name)) {
        c->SetText(text);
    }
}

struct SampleText {
    const char* name;
    const char* text;
};

void SetTexts(CPreviewWnd& wnd, std::initializer_list<SampleText> texts) {
    for (const SampleText& t : texts) {
        SetText(wnd, t.name, t.text);
    }
}

void Hide(CPreviewWnd& wnd, const char* name) {
    if (CControlUI* c = wnd.Find(name)) {
        c->SetVisible(false);
    }
}

// Handling one event may queue another, hence several passes. It does not wait for timers that are
// not yet due.
void Settle() {
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
    }
}

// Reports a failed write and returns false, leaving the caller to go on with the next picture.
bool Save(const QImage& image, const QString& folder, const char* name) {
    const QString path = QDir(folder).filePath(name);
    if (!image.save(path)) {
        std::fprintf(stderr, "cannot write %s\n", path.toUtf8().constData());
        return false;
    }
    std::printf("%s\n", path.toUtf8().constData());
    return true;
}

// Puts the mouse over a control, so that the shot shows its hover look.
void HoverOver(CPreviewWnd& wnd, CControlUI* control) {
    // Accepting null lets callers pass the result of Find or GetItemAt straight in.
    if (control == nullptr) {
        return;
    }
    const RECT& rc = control->GetPos();
    LRESULT ignored = 0;
    // The move goes straight to the paint manager, without a real pointer or a window message. The
    // point is the middle of the control: a box from 20 to 100 across gives x = 60.
    wnd.Manager().MessageHandler(
        WM_MOUSEMOVE, 0, MAKELPARAM((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2), ignored);
}

QImage Grab(CPreviewWnd& wnd) {
    Settle();
    // Texts, visibility or size may have changed since the last shot, so the layout is brought up
    // to date before the window is drawn.
    wnd.Manager().UpdateLayout();
    return wnd.GetHWND()->grab().toImage();
}

void FillMainWindow(CPreviewWnd& wnd) {
    // What the window shows once it started: two buttons hidden, the manual
    // page filled with its defaults, the local address known.
    Hide(wnd, "addsearchbtn");
    Hide(wnd, "stopupgradebtn");
    SetTexts(wnd, {
                      {"iptext", "Local IP Address: 192.168.1.20"},
                      {"ipedit", "192.168.1.64"},
                      {"dataportedit", "5000"},
                      {"httpportedit", "80"},
                      {"useredit", "admin"},
                      {"pathedit", "/home/installer/firmware/NVR_8CH_V3.2.1.bin"},
                  });

    // The cast also gives null when the control exists but is not a list, and the rows are then
    // left out.
    auto* search = dynamic_cast<CListUI*>(wnd.Find("searchlistctrl"));
    auto* devices = dynamic_cast<CListUI*>(wnd.Find("deviceslistctrl"));
    if (search != nullptr) {
        AddSampleRow(search, true, {"NVR", "192.168.1.101", "00:1A:2B:3C:4D:01", "80", "V3.1.8"});
        AddSampleRow(search, false, {"IPC", "192.168.1.115", "00:1A:2B:3C:4D:15", "80", "V2.4.0"});
        AddSampleRow(search, true, {"IPC", "192.168.1.116", "00:1A:2B:3C:4D:16", "8080", "V2.4.0"});
        AddSampleRow(search, false, {"DVR", "192.168.1.130", "00:1A:2B:3C:4D:30", "80", "V1.9.2"});
        // Has an empty last column and an unknown type, to show how a row with little data looks.
        AddSampleRow(search, false, {"Unknown", "192.168.1.200", "00:1A:2B:3C:4D:C8", "0", ""});
        // Index 2 is the third row, which is also ticked, so the shot shows a row both ticked and
        // selected.
        search->SelectItem(2, false, false);
    }
    if (devices != nullptr) {
        AddSampleRow(devices, true,
                     {"Online", "NVR", "192.168.1.101", "00:1A:2B:3C:4D:01", "V3.1.8", "42%"});
        AddSampleRow(
            devices, false,
            {"Online", "IPC", "192.168.1.115", "00:1A:2B:3C:4D:15", "V2.4.1", "Upgrade Success."});
        // The empty strings keep this row at six texts like the others in this list, so each text
        // stays in its own column.
        AddSampleRow(devices, false, {"Offline", "DVR", "192.168.1.130", "", "", ""});
        AddSampleRow(
            devices, false,
            {"Online", "IPC", "192.168.1.116", "00:1A:2B:3C:4D:16", "V2.4.0", "Upgrade Failed."});
    }
}

QImage MenuOverShadow(CPreviewWnd& menu) {
    // The menu as the user sees it: the shadow window's frame beneath, the
    // menu body clipped 8 pixels in on every side, over a plain backdrop.
    const QImage body = Grab(menu);
    // A margin of 24 on each side makes a 200x150 body into a 248x198 picture.
    const int margin = 24;
    QImage shot(body.width() + 2 * margin, body.height() + 2 * margin, QImage::Format_ARGB32);
    shot.fill(QColor(0xF3, 0xF5, 0xF8));
    QPainter painter(&shot);
    // The frame takes the full body size at the same offset: for a 200x150 body it runs from
    // (24,24) to (224,174).
    const RECT frame{margin, margin, margin + body.width(), margin + body.height()};
    CRenderEngine::DrawImageString(&painter, &menu.Manager(), frame, frame,
                                   "file='menu_bk.png' corner='40,8,8,8'", nullptr);
    // Set after the frame is drawn, or the frame would lose its edge too. The body is then painted
    // at the same offset, and of a 200x150 body only the inner 184x134 covers the frame.
    painter.setClipRect(margin + 8, margin + 8, body.width() - 16, body.height() - 16);
    painter.drawImage(margin, margin, body);
    return shot;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <skin folder> <output folder>\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    const QString out = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(out);
    CPaintManagerUI::SetResourcePath(argv[1]);
    CPaintManagerUI::SetResourceZip("skin.zip");
    bool ok = true;

    {
        CPreviewWnd main("mvx_uiskin.xml", true);
        main.Create(nullptr, "LAN Trevisk", WS_POPUP | WS_VISIBLE, 0, 0, 0, 1043, 703);
        Settle();
        ok &= Save(Grab(main), out, "main_empty.png");
        FillMainWindow(main);
        ok &= Save(Grab(main), out, "main_search.png");
        // The smallest size the layout allows, and a larger screen's worth.
        main.ResizeClient(900, 600);
        ok &= Save(Grab(main), out, "main_small.png");
        main.ResizeClient(1280, 800);
        ok &= Save(Grab(main), out, "main_large.png");
        main.ResizeClient(1043, 703);
        // While a search runs its two buttons are disabled.
        for (const char* name : {"searchbtn", "modifybtn"}) {
            if (CControlUI* c = main.Find(name)) {
                c->SetEnabled(false);
            }
        }
        HoverOver(main, main.Find("upgradeallbtn"));
        ok &= Save(Grab(main), out, "main_searching.png");
        for (const char* name : {"searchbtn", "modifybtn"}) {
            if (CControlUI* c = main.Find(name)) {
                c->SetEnabled(true);
            }
        }
        HoverOver(main, main.Find("manualmenubtn"));
        ok &= Save(Grab(main), out, "main_tab_hover.png");
        if (auto* tabs = dynamic_cast<CTabLayoutUI*>(main.Find("tabctrl"))) {
            tabs->SelectItem(1);
        }
        if (auto* option = dynamic_cast<COptionUI*>(main.Find("manualmenubtn"))) {
            option->Selected(true, false);
        }
        ok &= Save(Grab(main), out, "main_manual.png");
        if (CControlUI* box = main.Find("dataportedit")) {
            box->SetText("50a0");
            box->SetBorderColor(0xFFFF0000);
        }
        if (CControlUI* box = main.Find("ipedit")) {
            box->SetBorderColor(0x004DA333);
        }
        ok &= Save(Grab(main), out, "main_manual_check.png");
    }

    struct Dialog {
        const char* layout;
        int width;
        int height;
        const char* shot;
    };
    const Dialog dialogs[] = {
        {"network.xml", 522, 341, "network.png"},
        {"network.xml", 522, 341, "network_broadcast.png"},
        {"user_info.xml", 378, 189, "user_info.png"},
        {"new_password.xml", 400, 252, "new_password.png"},
        {"device_info.xml", 378, 189, "device_info.png"},
        {"device_info.xml", 378, 189, "device_info_online.png"},
        {"activity_log.xml", 760, 480, "activity_log.png"},
        {"assign.xml", 680, 560, "assign.png"},
    };
    for (const Dialog& d : dialogs) {
        CPreviewWnd wnd(d.layout, false);
        wnd.Create(nullptr, "", WS_POPUP | WS_VISIBLE, WS_EX_WINDOWEDGE, 0, 0, d.width, d.height);
        Settle();
        const std::string shot = d.shot;
        if (shot.rfind("network", 0) == 0) {
            SetTexts(wnd, {
                              {"ipedit", "192.168.1.115"},
                              {"submaskedit", "255.255.255.0"},
                              {"gatewayedit", "192.168.1.1"},
                              {"dnsserveredit", "8.8.8.8"},
                              {"dataportedit", "5000"},
                              {"httpportedit", "80"},
                          });
        }
        if (shot == "network_broadcast.png") {
            Hide(wnd, "refreshbtn");
            if (auto* title = dynamic_cast<CLabelUI*>(wnd.Find("title"))) {
                title->SetText(
                    "If you set the network, the device will reboot, which may take some time...");
                title->SetTextColor(0x00FF00FF);
                if (CControlUI* style = wnd.Find("warningstyle")) {
                    title->SetFont(style->GetFont());
                }
            }
        }
        if (shot == "user_info.png") {
            SetTexts(wnd, {
                              {"user_edit", "admin"},
                              {"pwd_edit", "secret"},
                          });
        }
        if (shot == "new_password.png") {
            SetTexts(wnd, {
                              {"titlelbl", "New Password for 3 Devices"},
                              {"new_pwd_edit", "Fresh-Pass#2027"},
                              {"confirm_pwd_edit", "Fresh-Pass#20"},
                              {"strengthlbl", "Strong"},
                              {"hintlbl", "The two entries differ."},
                          });
            if (CControlUI* bar = wnd.Find("strengthbar")) {
                bar->SetFixedWidth(120);
                bar->SetBkColor(0xFF2F855A);
            }
            if (auto* label = dynamic_cast<CLabelUI*>(wnd.Find("strengthlbl"))) {
                label->SetTextColor(0xFF2F855A);
            }
        }
        if (shot.rfind("device_info", 0) == 0) {
            SetTexts(wnd, {
                              {"devtypeedit", "IPC"},
                              {"ipedit", "192.168.1.115"},
                              {"macedit", "00:1A:2B:3C:4D:15"},
                              {"dataportedit", "5000"},
                              {"httpportedit", "80"},
                              {"useredit", "admin"},
                              {"pwdedit", "secret"},
                              {"deviceidedit", "IPC-4D15"},
                              {"versionedit", "V2.4.0 build 230915"},
                          });
            const bool online = shot == "device_info_online.png";
            for (const char* name : {"devtypeedit", "ipedit", "macedit", "httpportedit",
                                     "deviceidedit", "versionedit"}) {
                if (CControlUI* c = wnd.Find(name)) {
                    c->SetEnabled(false);
                }
            }
            for (const char* name : {"dataportedit", "useredit", "pwdedit"}) {
                if (CControlUI* c = wnd.Find(name); c != nullptr && online) {
                    c->SetEnabled(false);
                }
            }
        }
        if (shot == "activity_log.png") {
            SetTexts(wnd, {{"logsitetext", "warehouse-east.json"}, {"logcounttext", "4 entries"}});
            auto* list = dynamic_cast<CListUI*>(wnd.Find("loglistctrl"));
            const char* rows[][4] = {
                {"2026-12-21 09:14:02", "Added", "192.168.1.115", "IPC, data port 5000"},
                {"2026-12-21 09:20:41", "Upgrade started", "192.168.1.115",
                 "IPC_V2.5.0.bin, version V2.4.0 build 230915"},
                {"2026-12-21 09:23:10", "Upgrade finished", "192.168.1.115",
                 "Upgrade Success., V2.4.0 build 230915 -> V2.5.0 build 231120"},
                {"2026-12-21 09:31:55", "Network change", "192.168.1.115",
                 "192.168.1.115 -> 192.168.1.140"},
            };
            for (int i = 0; i < 4; ++i) {
                AddLabelRow(list, i, rows[i], 4);
            }
        }
        ok &= Save(Grab(wnd), out, d.shot);
    }

    for (const char* menu :
         {"menu_remote.xml", "menu_local.xml", "menu_broadcast.xml", "menu_site.xml"}) {
        CPreviewWnd wnd(menu, false);
        wnd.Create(nullptr, "", WS_POPUP | WS_VISIBLE, WS_EX_TOOLWINDOW, 0, 0, CW_USEDEFAULT,
                   CW_USEDEFAULT);
        Settle();
        // The second command (or the only one) under the mouse.
        auto* root = dynamic_cast<CContainerUI*>(wnd.Manager().GetRoot());
        auto* list = root != nullptr ? dynamic_cast<CListUI*>(root->GetItemAt(0)) : nullptr;
        if (list != nullptr && list->GetCount() > 0) {
            HoverOver(wnd, list->GetItemAt(list->GetCount() > 1 ? 1 : 0));
        }
        const std::string shot =
            std::string(menu).replace(std::string(menu).find(".xml"), 4, ".png");
        ok &= Save(MenuOverShadow(wnd), out, shot.c_str());
    }
    return ok ? 0 : 1;
}
