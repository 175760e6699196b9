#include "app/tests/app_fixture.h"

#include <netinet/in.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QTest>
#include <QWidget>

#include "app/list_views.h"
#include "app/tests/combo_pick.h"
#include "toolkit/combo.h"
#include "toolkit/container.h"
#include "app/search_threads.h"
#include "app/user_info_wnd.h"
#include "device/upgrade_device.h"
#include "toolkit/paint_manager.h"
#include "toolkit/tests/key_presses.h"
#include "toolkit/tests/mouse_click.h"
#include "toolkit/win_api.h"
#include "ui/background_work.h"
#include "ui/list_rows.h"
#include "ui/menu_wnd.h"

namespace lt::apptest {

namespace {

// One QApplication for the binary, on the offscreen platform, with the skin
// the build packs.
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        m_app = std::make_unique<QApplication>(m_argc, m_argv);
        CPaintManagerUI::SetResourcePath(LT_SKIN_DIR);
        CPaintManagerUI::SetResourceZip("skin.zip", false);
    }
    void TearDown() override {
        // Searches of finished tests may still wait for replies; they touch
        // nothing but their own tables.
        WaitForSearchThreads(std::chrono::seconds(10));
        m_app.reset();
    }

private:
    int m_argc = 1;
    char m_name[16] = "app_tests";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QApplication> m_app;
};

[[maybe_unused]] ::testing::Environment* const g_qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

struct ModalWatch::Timer {
    QTimer timer;
    // The window closed last, until it is gone: its close is still queued.
    QPointer<QWidget> closing;
};

ModalWatch::ModalWatch(const char* className, std::function<void(CWindowWnd*)> script)
    : m_timer(std::make_unique<Timer>()) {
    // Fires inside the dialog's own modal loop, too.
    QObject::connect(
        &m_timer->timer, &QTimer::timeout,
        [this, name = std::string(className), script = std::move(script)] {
            CWindowWnd* window = VisibleWindowOf(name.c_str());
            if (window == nullptr || (m_timer->closing && m_timer->closing == window->GetHWND())) {
                return;
            }
            m_timer->timer.stop();
            m_timer->closing = window->GetHWND();
            ++m_seen;
            // Its "windowinit" is queued behind the show.
            QApplication::processEvents();
            if (script) {
                script(window);
            }
            window->Close(2);
            m_timer->timer.start();
        });
    m_timer->timer.start(10);
}

ModalWatch::~ModalWatch() = default;

void MainWindowTest::SetUp() {
    m_window = new CMainSearchWnd;
    m_window->SetSearchEndpointsForTests(m_lan.Endpoints(), SEARCH_IDLE);
    if (!m_startSite.isEmpty()) {
        m_window->SetStartSite(m_startSite);
    }
    if (!m_settingsFile.isEmpty()) {
        m_window->SetSettingsFile(m_settingsFile);
    }
    HWND hWnd = m_window->Create(nullptr, "LAN Trevisk", WS_VISIBLE | WS_OVERLAPPEDWINDOW,
                                 WS_EX_APPWINDOW | WS_EX_STATICEDGE, 0, 0, CMainSearchWnd::WIDTH,
                                 CMainSearchWnd::HEIGHT);
    ASSERT_NE(hWnd, nullptr);
    m_window->CenterWindow();
    // "windowinit" arrives from the event loop and fills the manual page.
    ASSERT_TRUE(WaitFor([this] { return Text("dataportedit") == "5000"; }));
}

void MainWindowTest::TearDown() {
    // As the program ends: the logins closed, which ends the workers' SDK
    // calls, then the window.
    EXPECT_TRUE(StopAllConnections(lt::testing::WAIT_LIMIT));
    EXPECT_TRUE(lt::ui::WaitForBackgroundWork(lt::testing::WAIT_LIMIT));
    DestroyWindowNow();
}

void MainWindowTest::DestroyWindowNow() {
    if (m_window == nullptr) {
        return;
    }
    HWND hWnd = m_window->GetHWND();
    m_window = nullptr;
    if (hWnd != nullptr && IsWindow(hWnd)) {
        DestroyWindow(hWnd);
    }
    DrainQuit();
    RunEventsFor(std::chrono::milliseconds(20));
}

void DrainQuit() {
    // The window's destruction posts the quit message; the program's loop
    // would end there. Take it here, so that it cannot end the next test's
    // loops, and clear Qt's own "quit now" that an exit without a running
    // loop leaves behind.
    CPaintManagerUI::MessageLoop();
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

CControlUI* MainWindowTest::Find(const char* name) {
    CControlUI* control = m_window->PaintManager().FindControl(name);
    EXPECT_NE(control, nullptr) << "the layout has no control named " << name;
    return control;
}

void MainWindowTest::Click(const char* name) {
    auto* button = FindAs<CButtonUI>(name);
    ASSERT_NE(button, nullptr) << name;
    ASSERT_TRUE(button->Activate()) << name << " is hidden or disabled";
}

void MainWindowTest::PickTick(const char* combo, const std::string& text) {
    auto* menu = FindAs<CComboUI>(combo);
    ASSERT_NE(menu, nullptr);
    RunEventsFor(std::chrono::milliseconds(20));
    lt::apptest::PickComboEntry(menu, text);
    RunEventsFor(std::chrono::milliseconds(20));
}

void MainWindowTest::AddByHand() {
    Click("manualmenubtn");
    Click("addmanualbtn");
}

void MainWindowTest::SetText(const char* name, const std::string& text) {
    CControlUI* control = Find(name);
    ASSERT_NE(control, nullptr);
    control->SetText(text.c_str());
}

std::string MainWindowTest::Text(const char* name) {
    CControlUI* control = Find(name);
    return control != nullptr ? std::string(control->GetText()) : std::string();
}

void MainWindowTest::SelectRow(CListUI* list, int row) {
    ASSERT_NE(list, nullptr);
    list->SelectItem(row, false, true);
}

bool MainWindowTest::RowTicked(CListUI* list, int row) {
    CCheckBoxUI* tick = RowTickBox(list, row);
    EXPECT_NE(tick, nullptr) << "row " << row << " has no tick box";
    return tick != nullptr && tick->GetCheck();
}

std::string MainWindowTest::Cell(CListUI* list, int row, int column) {
    return std::string(CellText(list, row, column));
}

std::string MainWindowTest::CellTip(CListUI* list, int row, int column) {
    auto* line = dynamic_cast<CContainerUI*>(list->GetItemAt(row));
    auto* cell = line != nullptr ? dynamic_cast<CContainerUI*>(line->GetItemAt(column)) : nullptr;
    return cell != nullptr && cell->GetCount() > 0 ? std::string(cell->GetItemAt(0)->GetToolTip())
                                                   : std::string();
}

int MainWindowTest::AddDevice(const std::string& ip, uint32_t kind, const std::string& user,
                              const std::string& password) {
    lt::devsim::DeviceConfig config = lt::testing::DeviceAt(ip, kind);
    config.user = user;
    config.password = password;
    return m_lan.Add(config);
}

void MainWindowTest::SearchAndWait() {
    Click("searchbtn");
    ASSERT_TRUE(WaitFor([this] { return !m_window->IsSearching(); }));
}

}  // namespace lt::apptest

namespace lt::apptest {

int MainWindowTest::ListDevice(const std::string& ip, uint32_t kind) {
    const int emulated = AddDevice(ip, kind);
    if (emulated < 0) {
        return -1;
    }
    const int kindIndex = kind == DEV_TYPE_NVR ? 0 : kind == DEV_TYPE_DVR ? 1 : 2;
    if (!AddManualDevice(ip.c_str(), kindIndex, m_lan.Emulator().DataPort(emulated), 80, "admin",
                         "", "")) {
        return -1;
    }
    RefillDeviceList();
    return emulated;
}

void MainWindowTest::RowMenu(CListUI* list, int row, const char* item) {
    using lt::toolkit::testing::MouseClickIn;
    CControlUI* element = list->GetItemAt(row);
    ASSERT_NE(element, nullptr);
    // A row just added is laid out at the next paint.
    Window().PaintManager().UpdateLayout();
    ASSERT_TRUE(WaitFor([&] { return element->GetPos().bottom > element->GetPos().top; }));
    MouseClickIn(Window().GetHWND(), element->GetPos(), Qt::LeftButton);
    ASSERT_EQ(list->SelectedIndex(), row);
    MouseClickIn(Window().GetHWND(), element->GetPos(), Qt::RightButton);
    CMenuWnd* menu = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        menu = dynamic_cast<CMenuWnd*>(VisibleWindowOf("MenuWnd"));
        return menu != nullptr;
    }));
    CControlUI* entry = menu->PaintManager().FindControl(item);
    ASSERT_NE(entry, nullptr) << item << " in the menu of kind " << menu->m_menuKind;
    ASSERT_TRUE(WaitFor([&] { return entry->GetPos().bottom > 0; }));
    MouseClickIn(menu->GetHWND(), entry->GetPos(), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([] { return VisibleWindowOf("MenuWnd") == nullptr; }));
    RunEventsFor(std::chrono::milliseconds(50));
}

void MainWindowTest::PointSearchesAtTheLan() {
    m_window->SetSearchEndpointsForTests(
        m_lan.Endpoints(), SEARCH_IDLE,
        lt::discovery::SearchEndpoints{INADDR_LOOPBACK, 0, INADDR_LOOPBACK,
                                       m_lan.Emulator().OnvifDiscoveryPort(), false});
}

void MainWindowTest::ClickTickBox(CListUI* list, int row) {
    Window().PaintManager().UpdateLayout();
    CCheckBoxUI* tick = RowTickBox(list, row);
    ASSERT_NE(tick, nullptr);
    const bool was = RowTicked(list, row);
    lt::toolkit::testing::MouseClickIn(Window().GetHWND(), tick->GetPos());
    ASSERT_NE(RowTicked(list, row), was);
}

void MainWindowTest::AddTickedWithLogin(const char* password, const char* user) {
    QTimer::singleShot(0, [password = std::string(password),
                           user = std::string(user != nullptr ? user : "")] {
        ASSERT_TRUE(WaitFor([] { return VisibleWindowOf("user_info_wnd") != nullptr; }));
        auto* dialog = dynamic_cast<CUserInfoWnd*>(VisibleWindowOf("user_info_wnd"));
        ASSERT_NE(dialog, nullptr);
        // Its "windowinit" fills the user name; then the edits are the user's.
        ASSERT_TRUE(WaitFor([dialog] {
            return std::string(dialog->PaintManager().FindControl("user_edit")->GetText()) ==
                   "admin";
        }));
        if (!user.empty()) {
            dialog->PaintManager().FindControl("user_edit")->SetText(user.c_str());
        }
        dialog->PaintManager().FindControl("pwd_edit")->SetText(password.c_str());
        lt::toolkit::testing::PressKeyIn(dialog->GetHWND(), Qt::Key_Return);
    });
    Click("modifybtn");
}

bool MainWindowTest::WaitForStatus(int row, const char* status) {
    return WaitFor([&] { return Cell(DeviceList(), row, DEVICE_STATUS_COLUMN) == status; });
}

}  // namespace lt::apptest
