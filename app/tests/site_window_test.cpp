// The site through the real main window: the working list and its ticks
// back after a restart, logging in with passwords from a real secret store
// (run through site/tests/with-secret-service), both lists exported and a
// list imported, the log with an upgrade, and the devices' web pages.
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <filesystem>
#include <fstream>

#include "app/activity_log_wnd.h"
#include "app/list_views.h"
#include "app/notes.h"
#include "app/tests/app_fixture.h"
#include "device/staged_path.h"
#include "devsim/firmware_image.h"
#include "site/activity_log_file.h"
#include "site/csv.h"
#include "site/site_file.h"
#include "toolkit/dialogs.h"
#include "toolkit/tests/key_presses.h"
#include "toolkit/tests/mouse_click.h"
#include "toolkit/win_api.h"
#include "ui/menu_wnd.h"

namespace lt::apptest {
namespace {

// Takes the URLs the program asks the desktop to open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Kept in order of arrival, so a test waits for the count to grow and then reads the entry
    // just added.
    std::vector<QUrl> urls;
public slots:
    // Qt calls this slot by its name, given as the string "Open" to setUrlHandler, so a rename has
    // to be made in both places.
    void Open(const QUrl& url) { urls.push_back(url); }
};

// A file that cannot be opened gives the same empty array as an empty file.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

using lt::toolkit::testing::MouseClickIn;

// Holds what must outlive a window: the site's folder, the collected messages and the dialog
// hooks. A test can therefore replace the window and still find its files. The hooks answer at
// once where a real dialog would wait for a person.
class SiteWindow : public MainWindowTest {
protected:
    // The path and the message hook must be in place before the base class opens the window,
    // because the window reads the start site and may report a problem with it straight away.
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_startSite = m_dir.filePath("site.json");
        // Stores caption and text as one string, so the caption "Import" and the text "2 added,
        // ..." become "Import: 2 added, ...". Returning IDOK stands for a press on OK.
        SetMessageBoxHook([this](HWND, const CDuiString& text, const CDuiString& caption, UINT) {
            m_messages.push_back(caption + ": " + text);
            return IDOK;
        });
        MainWindowTest::SetUp();
    }
    void TearDown() override {
        // A test that fails halfway can leave a popup menu open, so it is destroyed before the
        // main window goes.
        if (CWindowWnd* menu = VisibleWindowOf("MenuWnd")) {
            DestroyWindow(menu->GetHWND());
        }
        MainWindowTest::TearDown();
        // The hooks go only after the window, so that a box shown while it closes is still caught.
        // They must go before the fixture does, since the message hook holds this.
        SetMessageBoxHook(nullptr);
        SetOpenFileDialogHook(nullptr);
        SetSaveFileDialogHook(nullptr);
    }

    // Quits with the close button and starts the program again.
    void Restart() {
        // The close button makes the program save its site; DestroyWindowNow then removes the
        // window. The base SetUp is called rather than this class's own, so m_messages goes on
        // collecting across the restart.
        Click("closebtn");
        DestroyWindowNow();
        MainWindowTest::SetUp();
    }

    // Types a device into the manual-add page and adds it.
    void TypeIn(const std::string& ip, int emulated, int kindIndex, const std::string& user,
                const std::string& password) {
        // The HTTP port is not typed and stays as the page has it. The page keeps its fields after
        // the add, so a later click on addmanualbtn tries the same device again.
        Click("manualmenubtn");
        SetText("ipedit", ip);
        SetText("dataportedit", std::to_string(m_lan.Emulator().DataPort(emulated)));
        SetText("useredit", user);
        SetText("pwdedit", password);
        // The position in the combo box, not a DEV_TYPE value: the tests use 0 for NVR, 1 for DVR
        // and 2 for IPC.
        FindAs<CComboUI>("devtypecombo")->SelectItem(kindIndex);
        Click("addmanualbtn");
    }

    // Picks an item of the site menu with the mouse.
    void SiteMenu(const char* item) {
        Click("sitebtn");
        CMenuWnd* menu = nullptr;
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(WaitFor([&] {
            menu = dynamic_cast<CMenuWnd*>(VisibleWindowOf("MenuWnd"));
            return menu != nullptr;
        }));
        EXPECT_EQ(menu->m_menuKind, MENU_KIND_SITE);
        CControlUI* element = menu->PaintManager().FindControl(item);
        ASSERT_NE(element, nullptr) << item;
        // Laid out once it has been shown.
        ASSERT_TRUE(WaitFor([&] { return element->GetPos().bottom > 0; }));
        MouseClickIn(menu->GetHWND(), element->GetPos(), Qt::LeftButton);
        // The command reaches the window once the menu has closed.
        ASSERT_TRUE(WaitFor([] { return VisibleWindowOf("MenuWnd") == nullptr; }));
        // Gives the chosen command time to run, so that a caller can read an exported file right
        // after SiteMenu returns.
        RunEventsFor(std::chrono::milliseconds(50));
    }


    // The next save or open dialog answers with this path.
    void AnswerSave(const QString& path) {
        // The path is captured by value because the hook is called long after this function has
        // returned.
        SetSaveFileDialogHook([path](HWND, const CDuiString&, CDuiString& chosen) {
            chosen = path.toStdString();
            return true;
        });
    }
    void AnswerOpen(const QString& path) {
        // The answer stays until another call or TearDown replaces it, which is why a second
        // import of the same file needs no new AnswerOpen.
        SetOpenFileDialogHook([path](HWND, const CDuiString&, CDuiString& chosen) {
            chosen = path.toStdString();
            return true;
        });
    }

    // Addresses come in row order, so comparing the result also checks that a restart or an import
    // kept the order.
    std::vector<std::string> DeviceIps() {
        std::vector<std::string> ips;
        for (int row = 0; row < DeviceList()->GetCount(); ++row) {
            ips.push_back(Cell(DeviceList(), row, DEVICE_IP_COLUMN));
        }
        return ips;
    }

    // The log as the log window shows it: one "action | device | details"
    // text per row.
    std::vector<std::string> ShownLog() {
        std::vector<std::string> rows;
        // The watch must exist before the menu item is picked, because its callback reads the rows
        // while the dialog is open. A failed ASSERT inside ends only the callback, and rows then
        // stays short.
        ModalWatch watch("activity_log_wnd", [&](CWindowWnd* dialog) {
            auto* log = dynamic_cast<CActivityLogWnd*>(dialog);
            ASSERT_NE(log, nullptr);
            auto* list = dynamic_cast<CListUI*>(log->PaintManager().FindControl("loglistctrl"));
            ASSERT_NE(list, nullptr);
            for (int row = 0; row < list->GetCount(); ++row) {
                rows.push_back(
                    std::string(CellText(list, row, CActivityLogWnd::ACTION_COLUMN)) + " | " +
                    std::string(CellText(list, row, CActivityLogWnd::DEVICE_COLUMN)) + " | " +
                    std::string(CellText(list, row, CActivityLogWnd::DETAIL_COLUMN)));
            }
            // Most tests set no script, and calling an empty std::function would throw.
            if (m_logScript) {
                m_logScript(log);
            }
        });
        SiteMenu("menu_site_log");
        EXPECT_TRUE(WaitFor([&] { return watch.Seen() == 1; }));
        return rows;
    }

    // Made once for each test and deleted with the fixture, so the site file survives Restart but
    // does not reach the next test.
    QTemporaryDir m_dir;
    // Never cleared by the fixture: tests wait for its size to reach 1, then 2, and one that
    // reuses the window in a loop clears it itself.
    std::vector<std::string> m_messages;
    // Runs in the open log window after its rows are read.
    std::function<void(CActivityLogWnd*)> m_logScript;
};

// Each device has its own user and password, so a mix-up between the two would keep both from
// logging in. The ü takes a non-ASCII password through the store and back.
TEST_F(SiteWindow, TheListAndItsTicksComeBackAfterARestartLoggingInWithTheirPasswords) {
    const int nvr = AddDevice("127.0.0.2", DEV_TYPE_NVR, "admin", "Pw-nvr-ü");
    const int ipc = AddDevice("127.0.0.3", DEV_TYPE_IPC, "ops", "Pw-ipc");
    TypeIn("127.0.0.2", nvr, 0, "admin", "Pw-nvr-ü");
    TypeIn("127.0.0.3", ipc, 2, "ops", "Pw-ipc");
    ASSERT_TRUE(WaitForStatus(0, "Online"));
    ASSERT_TRUE(WaitForStatus(1, "Online"));
    // A press on the second row ticks it.
    SelectRow(DeviceList(), 1);
    ASSERT_TRUE(RowTicked(DeviceList(), 1));
    EXPECT_EQ(Text("sitetext"), "site.json");

    Restart();
    // The saved devices are listed only after the store has answered for their passwords, so the
    // rows are waited for rather than expected at once.
    ASSERT_TRUE(WaitFor([&] { return DeviceList()->GetCount() == 2; }));
    EXPECT_EQ(DeviceIps(), (std::vector<std::string>{"127.0.0.2", "127.0.0.3"}));
    EXPECT_FALSE(RowTicked(DeviceList(), 0));
    EXPECT_TRUE(RowTicked(DeviceList(), 1));
    EXPECT_EQ(Cell(DeviceList(), 0, DEVICE_KIND_COLUMN), "NVR");
    EXPECT_EQ(Cell(DeviceList(), 1, DEVICE_KIND_COLUMN), "IPC");
    // The emulated devices take only their own passwords.
    EXPECT_TRUE(WaitForStatus(0, "Online"));
    EXPECT_TRUE(WaitForStatus(1, "Online"));
    EXPECT_TRUE(m_messages.empty()) << ::testing::PrintToString(m_messages);

    // The address check comes first to show that the file was really read; without it the password
    // checks would also pass on an empty array.
    const QByteArray file = ReadAll(m_startSite);
    EXPECT_TRUE(file.contains("127.0.0.3"));
    for (const char* password : {"Pw-nvr-ü", "Pw-ipc"}) {
        EXPECT_FALSE(file.contains(password)) << password;
    }
}

// A site's devices are listed once the secret store has given their
// passwords, and then replace the whole list: an add meanwhile is refused,
// visibly, rather than lost.
TEST_F(SiteWindow, AnAddWhileASiteLoadsIsRefusedVisiblyAndNotLost) {
    // This address lies outside the site's 127.0.1.x range, so the add that succeeds later is not
    // taken for a duplicate.
    const int camera = AddDevice("127.0.0.2", DEV_TYPE_IPC);
    // Enough devices that asking the store for each takes many turns.
    constexpr int SITE_DEVICES = 200;
    lt::site::Site site = lt::site::NewSite();
    for (int i = 0; i < SITE_DEVICES; ++i) {
        // With i from 0 to 199 the last number runs from 1 to 200, so each address is valid and
        // different. Nothing is emulated there; the test needs the rows, not their logins.
        site.devices.push_back({DEV_TYPE_IPC, "127.0.1." + std::to_string(i + 1), 5000, 80, "",
                                "1.0", "admin", false});
    }
    const QString path = m_dir.filePath("big.json");
    QString error;
    ASSERT_TRUE(lt::site::SaveSiteFile(path, site, &error)) << error.toStdString();

    AnswerOpen(path);
    SiteMenu("menu_site_open");
    // The load must be seen under way before the add is tried, or the add would meet an idle
    // window and be accepted.
    ASSERT_TRUE(WaitFor([&] { return Text("sitetext") == "Loading site…"; }));
    TypeIn("127.0.0.2", camera, 2, "admin", "");
    EXPECT_EQ(Text("manualhintlbl"), SITE_LOADING);
    EXPECT_EQ(DeviceList()->GetCount(), 0);

    ASSERT_TRUE(WaitFor([&] { return DeviceList()->GetCount() == SITE_DEVICES; }));
    EXPECT_EQ(Text("sitetext"), "big.json");
    EXPECT_EQ(Text("manualhintlbl"), "");
    // The refused device is still in the fields, so one more click adds it. It lands behind the
    // 200 loaded rows, at index 200.
    Click("addmanualbtn");
    ASSERT_EQ(DeviceList()->GetCount(), SITE_DEVICES + 1);
    EXPECT_EQ(Cell(DeviceList(), SITE_DEVICES, 3), "127.0.0.2");
}

TEST_F(SiteWindow, BothListsExportAsCsvAndTheDeviceListImportsAsTheSameDevices) {
    const int first = AddDevice("127.0.0.2", DEV_TYPE_DVR);
    const int second = AddDevice("127.0.0.3", DEV_TYPE_IPC);
    SearchAndWait();
    ASSERT_EQ(SearchList()->GetCount(), 2);
    const QString searchCsv = m_dir.filePath("search.csv");
    AnswerSave(searchCsv);
    SiteMenu("menu_site_exportsearch");
    const lt::site::CsvRead search = lt::site::ReadCsv(ReadAll(searchCsv));
    // One header record and two devices.
    ASSERT_EQ(search.records.size(), 3u);
    EXPECT_EQ(search.records[0].fields,
              (QStringList{"Type", "IP Address", "MAC Address", "HTTP Port", "Version",
                           "Data Port", "Protocol"}));
    // Compared with whatever the list shows first, not with a fixed address, so the order in which
    // the devices answered does not matter.
    EXPECT_EQ(search.records[1].fields[1],
              QString::fromStdString(Cell(SearchList(), 0, SEARCH_IP_COLUMN)));
    EXPECT_EQ(search.records[1].fields[3], "80");

    TypeIn("127.0.0.2", first, 1, "admin", "");
    TypeIn("127.0.0.3", second, 2, "admin", "");
    // Only the first row is waited for, because only its exported status is checked below; for the
    // second row the test reads just the address and the port.
    ASSERT_TRUE(WaitForStatus(0, "Online"));
    const QString devicesCsv = m_dir.filePath("devices.csv");
    AnswerSave(devicesCsv);
    SiteMenu("menu_site_exportdevices");
    const lt::site::CsvRead devices = lt::site::ReadCsv(ReadAll(devicesCsv));
    ASSERT_EQ(devices.records.size(), 3u);
    EXPECT_EQ(devices.records[1].fields.mid(0, 4),
              (QStringList{"Online", "DVR", "127.0.0.2",
                           QString::fromStdString(Cell(DeviceList(), 0, DEVICE_MAC_COLUMN))}));
    EXPECT_EQ(devices.records[2].fields[2], "127.0.0.3");
    EXPECT_EQ(devices.records[2].fields[6],
              QString::number(m_lan.Emulator().DataPort(second)));

    // Everything out, then the file in again.
    Click("devicelistcheckbox");
    Click("deleteallbtn");
    // The list has to be empty before the import, since devices already listed are skipped, as the
    // second import shows.
    ASSERT_EQ(DeviceList()->GetCount(), 0);
    AnswerOpen(devicesCsv);
    SiteMenu("menu_site_import");
    // The summary box comes at the end of the import, so once it is there the rows can be checked
    // without waiting.
    ASSERT_TRUE(WaitFor([&] { return m_messages.size() == 1; }));
    EXPECT_EQ(m_messages[0], "Import: 2 added, 0 skipped, 0 refused.");
    EXPECT_EQ(DeviceIps(), (std::vector<std::string>{"127.0.0.2", "127.0.0.3"}));
    EXPECT_EQ(Cell(DeviceList(), 0, DEVICE_KIND_COLUMN), "DVR");
    EXPECT_EQ(Cell(DeviceList(), 1, DEVICE_KIND_COLUMN), "IPC");
    EXPECT_TRUE(WaitForStatus(0, "Online"));
    EXPECT_TRUE(WaitForStatus(1, "Online"));

    // A second import finds both listed.
    SiteMenu("menu_site_import");
    ASSERT_TRUE(WaitFor([&] { return m_messages.size() == 2; }));
    EXPECT_EQ(m_messages[1],
              "Import: 0 added, 2 skipped: line 2 (already listed), line 3 (already listed), "
              "0 refused.");
}

// Reads Linux's /proc. For the line "Threads:\t12", substr(8) drops the eight characters of the
// label and stoi skips the tab, giving 12. Without such a line the result is -1.
int ThreadsOfThisProcess() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Threads:", 0) == 0) {
            return std::stoi(line.substr(8));
        }
    }
    return -1;
}

// A file of many rows is read off the UI thread and listed a few rows a
// turn, with the devices' threads started a few a turn: between two turns
// of the event loop, never the whole file.
TEST_F(SiteWindow, ALargeImportIsListedOverManyTurnsWithFewThreadsStartedEach) {
    constexpr int ROWS = 400;
    QByteArray csv = "IP Address,Type\r\n";
    for (int i = 0; i < ROWS; ++i) {
        csv += QStringLiteral("127.1.%1.%2,IPC\r\n").arg(i / 250).arg(i % 250 + 1).toUtf8();
    }
    const QString path = m_dir.filePath("many.csv");
    {
        // The inner block closes the file, and so flushes it, before the import reads it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(csv);
    }
    // A beat on the UI thread, queued behind whatever the window queued:
    // what changed between two beats happened within one turn.
    int mostRowsInATurn = 0;
    int mostThreadsInATurn = 0;
    int rows = DeviceList()->GetCount();
    int threads = ThreadsOfThisProcess();
    bool beating = true;
    // Each beat compares with the one before and keeps the largest step: a list going from 64 to
    // 128 rows counts as 64. Threads that end give a negative step, which max ignores. An import
    // listed in one go would show up as a step of 400.
    std::function<void()> beat = [&] {
        mostRowsInATurn = std::max(mostRowsInATurn, DeviceList()->GetCount() - rows);
        mostThreadsInATurn = std::max(mostThreadsInATurn, ThreadsOfThisProcess() - threads);
        rows = DeviceList()->GetCount();
        threads = ThreadsOfThisProcess();
        if (beating) {
            QMetaObject::invokeMethod(qApp, beat, Qt::QueuedConnection);
        }
    };
    QMetaObject::invokeMethod(qApp, beat, Qt::QueuedConnection);
    AnswerOpen(path);
    SiteMenu("menu_site_import");
    ASSERT_TRUE(WaitFor([&] { return m_messages.size() == 1; }));
    // A beat is still queued at this point and refers to the locals of this test. Clearing the
    // flag stops it from queueing another, and the 20 ms let it run before those locals are gone.
    beating = false;
    RunEventsFor(std::chrono::milliseconds(20));
    EXPECT_EQ(m_messages[0], "Import: 400 added, 0 skipped, 0 refused.");
    EXPECT_EQ(DeviceList()->GetCount(), ROWS);
    EXPECT_EQ(Cell(DeviceList(), ROWS - 1, 3), "127.1.1.150");
    // The rows of one turn of a search's add, the starts of one turn with
    // a few threads of other work beside them.
    EXPECT_LE(mostRowsInATurn, 64);
    EXPECT_LE(mostThreadsInATurn, 64);
}

TEST_F(SiteWindow, ImportSummaryNamesTheRefusedLinesAndPasswordsLogIn) {
    const int guarded = AddDevice("127.0.0.4", DEV_TYPE_NVR, "admin", "Pw-import");
    ListDevice("127.0.0.5", DEV_TYPE_IPC);
    const QString csv = m_dir.filePath("import.csv");
    {
        QFile file(csv);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("IP Address,Data Port,HTTP Port,Type,User Name,Password\r\n"
                                  "127.0.0.4,%1,80,NVR,admin,Pw-import\r\n"
                                  "127.0.0.5,5000,80,IPC,admin,\r\n"
                                  "127.0.0.999,5000,80,IPC,admin,\r\n"
                                  "127.0.0.6,50a0,80,IPC,admin,\r\n"
                                  "127.0.0.7,5000,80,IPC,,\r\n"
                                  "127.000.000.004,5000,80,NVR,admin,\r\n")
                       .arg(m_lan.Emulator().DataPort(guarded))
                       .toUtf8());
    }
    AnswerOpen(csv);
    SiteMenu("menu_site_import");
    ASSERT_TRUE(WaitFor([&] { return m_messages.size() == 1; }));
    EXPECT_EQ(m_messages[0],
              "Import: 1 added, 2 skipped: line 3 (already listed), line 7 (repeats line 2), "
              "3 refused: line 4 (IP address), line 5 (data port), line 6 (user name).");
    // The device listed beforehand keeps row 0 and the imported one follows, hence the wait on row
    // 1 below.
    ASSERT_EQ(DeviceIps(), (std::vector<std::string>{"127.0.0.5", "127.0.0.4"}));
    EXPECT_TRUE(WaitForStatus(1, "Online")) << "the imported password logs in";
    EXPECT_FALSE(ReadAll(m_startSite).contains("Pw-import"));
}

TEST_F(SiteWindow, TheLogShowsEachChangeAndAnUpgradeWithItsVersions) {
    namespace fs = std::filesystem;
    // Starts from an empty folder whatever an earlier run left there; the last line of the test
    // removes it again.
    fs::remove_all(StagingFolder());
    fs::create_directories(StagingFolder());
    const int dvr = AddDevice("127.0.0.2", DEV_TYPE_DVR);
    TypeIn("127.0.0.2", dvr, 1, "admin", "");
    ListDevice("127.0.0.3", DEV_TYPE_IPC);
    ASSERT_TRUE(WaitForStatus(0, "Online"));
    ASSERT_TRUE(WaitForStatus(1, "Online"));
    RowMenu(DeviceList(), 1, "menu_restart");
    ASSERT_TRUE(WaitForStatus(1, "Online")) << "back after its restart";
    RowMenu(DeviceList(), 1, "menu_remote_delete");
    ASSERT_EQ(DeviceList()->GetCount(), 1);
    // The typed-in recorder's version comes from the search's details.
    ASSERT_TRUE(WaitFor([&] { return Cell(DeviceList(), 0, DEVICE_VERSION_COLUMN) == "V1.0.0"; }));

    // V1.0.0, just waited for, is the version the log must name as the old one, so the upgrade may
    // not start before the list shows it. The image supplies the new one.
    const std::vector<uint8_t> image = lt::devsim::BuildFirmware(DEV_TYPE_DVR, "V2.0.0", 64 << 10);
    const std::string firmware = m_dir.filePath("dvr-v2.tar").toStdString();
    // The stream is a temporary, destroyed at the end of this statement, so the file is complete
    // before the upgrade opens it.
    std::ofstream(firmware, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    SetAllRowTicks(DeviceList(), true);
    SetText("pathedit", firmware);
    Click("upgradeallbtn");
    ASSERT_TRUE(
        WaitFor([&] { return Cell(DeviceList(), 0, DEVICE_PROGRESS_COLUMN) == "Upgrade Success."; },
                std::chrono::seconds(30)));

    const QString logCsv = m_dir.filePath("log.csv");
    // Exports from inside the log window, whose button exists only while the dialog is open. The
    // save answer is set just before the button is pressed.
    m_logScript = [&](CActivityLogWnd* log) {
        AnswerSave(logCsv);
        auto* button = dynamic_cast<CButtonUI*>(log->PaintManager().FindControl("logexportbtn"));
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->Activate());
    };
    const std::vector<std::string> rows = ShownLog();
    // Two adds, a restart, a removal, and the start and the end of the upgrade.
    ASSERT_EQ(rows.size(), 6u) << ::testing::PrintToString(rows);
    EXPECT_EQ(rows[0].substr(0, 22), "Added | 127.0.0.2 | ty");
    EXPECT_EQ(rows[1].substr(0, 22), "Added | 127.0.0.3 | ty");
    EXPECT_EQ(rows[2], "Restart | 127.0.0.3 | ");
    EXPECT_EQ(rows[3], "Removed | 127.0.0.3 | ");
    EXPECT_EQ(rows[4], "Upgrade started | 127.0.0.2 | File dvr-v2.tar, version V1.0.0");
    EXPECT_EQ(rows[5], "Upgrade finished | 127.0.0.2 | Upgrade Success. Version V1.0.0 -> V2.0.0");

    const lt::site::CsvRead exported = lt::site::ReadCsv(ReadAll(logCsv));
    // The header and six entries, which puts the end of the upgrade at index 6.
    ASSERT_EQ(exported.records.size(), 7u);
    EXPECT_EQ(exported.records[0].fields,
              (QStringList{"Time", "Action", "Device", "Details", "Protocol"}));
    EXPECT_EQ(exported.records[6].fields[3], "Upgrade Success. Version V1.0.0 -> V2.0.0");
    // Kept beside the site, not in its file.
    Click("closebtn");
    EXPECT_TRUE(lt::site::LoadSiteFile(m_startSite).site.log.empty());
    EXPECT_EQ(lt::site::LoadLogFile(lt::site::LogPathFor(m_startSite)).entries.size(), 6u);
    fs::remove_all(StagingFolder());
}

// A site file of the format that kept the log inside opens with its log,
// which the window shows and the close moves beside the file.
TEST_F(SiteWindow, AnOlderSiteFileOpensWithItsLogShownAndMovedOutAtTheClose) {
    // The fixture has already opened a window without this file. It goes first, and a new one is
    // started once the file is written, because the site is read at the start.
    DestroyWindowNow();
    {
        QFile file(m_startSite);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(R"({"format": "lan-trevisk-site", "version": 1,
            "id": "5f0c7a52-0000-4000-8000-000000000002", "firmwarePath": "",
            "devices": [{"devType": 2, "ip": "10.0.9.9", "dataPort": 5000, "httpPort": 80,
                         "mac": "", "version": "1.0", "user": "admin", "ticked": false}],
            "log": [{"time": "2026-12-01T08:00:00.000Z", "action": "Added",
                     "device": "10.0.9.9", "detail": "by hand"},
                    {"time": "2026-12-01T08:05:00.000Z", "action": "Restart",
                     "device": "10.0.9.9", "detail": ""}]})");
    }
    MainWindowTest::SetUp();
    ASSERT_TRUE(WaitFor([&] { return DeviceList()->GetCount() == 1; }));
    EXPECT_EQ(ShownLog(), (std::vector<std::string>{"Added | 10.0.9.9 | by hand",
                                                    "Restart | 10.0.9.9 | "}));
    // Deleting the device changes the site and adds a log entry of its own, so the close has both
    // a list and a log to write.
    Click("devicelistcheckbox");
    Click("deleteallbtn");
    ASSERT_EQ(DeviceList()->GetCount(), 0);
    Click("closebtn");

    EXPECT_FALSE(ReadAll(m_startSite).contains("by hand"));
    EXPECT_EQ(lt::site::LoadSiteFile(m_startSite).problem, lt::site::SiteProblem::None);
    const lt::site::LogLoad log = lt::site::LoadLogFile(lt::site::LogPathFor(m_startSite));
    // The two entries from the old file come first, in their order, and the removal made here
    // follows them.
    ASSERT_EQ(log.entries.size(), 3u);
    EXPECT_EQ(log.entries[0].detail, "by hand");
    EXPECT_EQ(log.entries[2].action, "Removed");
    EXPECT_TRUE(m_messages.empty()) << ::testing::PrintToString(m_messages);
}

// Return and Escape close the log window, as they close every dialog.
TEST_F(SiteWindow, ReturnAndEscapeCloseTheLogWindow) {
    for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
        SCOPED_TRACE(key == Qt::Key_Escape ? "Escape" : "Return");
        bool pressed = false;
        bool forced = false;
        QElapsedTimer since;
        QTimer poll;
        // The log window is modal, so the key is sent from a timer, which goes on ticking while
        // the dialog runs. Ticks before the window appears do nothing, and the first one that
        // finds it presses the key once.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            CWindowWnd* log = VisibleWindowOf("activity_log_wnd");
            if (log == nullptr) {
                return;
            }
            if (!pressed) {
                pressed = true;
                since.start();
                lt::toolkit::testing::PressKeyIn(log->GetHWND(), key);
            } else if (!forced && since.elapsed() > lt::testing::WAIT_LIMIT.count()) {
                // Still open: closed here, so that the test ends.
                forced = true;
                log->Close(2);
            }
        });
        poll.start(10);
        SiteMenu("menu_site_log");
        // Without pressed the condition would already hold before the window had opened. The limit
        // is doubled because the forced close comes only after one WAIT_LIMIT, and the wait has to
        // outlast it.
        EXPECT_TRUE(WaitFor(
            [&] { return pressed && VisibleWindowOf("activity_log_wnd") == nullptr; },
            lt::testing::WAIT_LIMIT * 2));
        EXPECT_FALSE(forced) << "the key left the window open";
    }
}

TEST_F(SiteWindow, OpenWebPageOpensTheAddressAndPortOfEitherList) {
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("http", &catcher, "Open");
    lt::devsim::DeviceConfig config = lt::testing::DeviceAt("127.0.0.2", DEV_TYPE_IPC);
    // A port other than 80, so that the address opened shows the device's own port was used; 81
    // does the same for the device list below.
    config.httpPort = 8080;
    m_lan.Add(config);
    SearchAndWait();
    ASSERT_EQ(SearchList()->GetCount(), 1);
    RowMenu(SearchList(), 0, "menu_webpage");
    ASSERT_TRUE(WaitFor([&] { return catcher.urls.size() == 1; }));
    EXPECT_EQ(catcher.urls[0], QUrl("http://127.0.0.2:8080/"));

    // Added by a direct call rather than through the page, so the list has to be refilled to show
    // it. No device is emulated at this address: the web page opens without a login.
    ASSERT_TRUE(AddManualDevice("10.0.9.7", 2, 1, 81, "admin", "", ""));
    RefillDeviceList();
    RowMenu(DeviceList(), 0, "menu_webpage");
    ASSERT_TRUE(WaitFor([&] { return catcher.urls.size() == 2; }));
    EXPECT_EQ(catcher.urls[1], QUrl("http://10.0.9.7:81/"));
    // The handler is set for the whole process, so it is taken back before catcher goes out of
    // scope.
    QDesktopServices::unsetUrlHandler("http");
}

// A default site that cannot be read is named once, and the program works
// on without ever writing it.
TEST_F(SiteWindow, ADamagedOrNewerStartSiteIsRefusedOnceAndNeverWritten) {
    // The first file breaks off in the middle of a key and is not valid JSON. The second is
    // complete and differs only in its version, so it must be told apart from damage.
    const struct {
        const char* name;
        QByteArray bytes;
        const char* says;
    } cases[] = {
        {"damaged", "{\"format\": \"lan-trevisk-site\", \"version\": 1, \"dev", "damaged"},
        {"newer", "{\"format\": \"lan-trevisk-site\", \"version\": 9}", "newer version"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DestroyWindowNow();
        {
            QFile file(m_startSite);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(c.bytes);
        }
        // Messages from the case before would otherwise end the wait below at once and spoil the
        // count of one.
        m_messages.clear();
        MainWindowTest::SetUp();
        ASSERT_TRUE(WaitFor([&] { return !m_messages.empty(); }));
        ASSERT_EQ(m_messages.size(), 1u);
        EXPECT_NE(m_messages[0].find(c.says), std::string::npos) << m_messages[0];
        EXPECT_NE(m_messages[0].find(m_startSite.toStdString()), std::string::npos);
        EXPECT_EQ(Text("sitetext"), "Site not saved");

        // Gives the program a change it would normally save at the close, so the unchanged bytes
        // below show that it held back and not that it had nothing to write.
        ASSERT_TRUE(AddManualDevice("10.0.9.8", 0, 1, 80, "admin", "pw", ""));
        RefillDeviceList();
        Click("closebtn");
        EXPECT_EQ(ReadAll(m_startSite), c.bytes);
        EXPECT_EQ(m_messages.size(), 1u);
    }
}

// Run with a session bus address that leads nowhere.
using SiteWindowWithoutSecretStore = SiteWindow;

// No modal box, which would hold the saved devices' logins until OK: the
// hint line says it in plain words, its tip holds the store's own reason.
TEST_F(SiteWindowWithoutSecretStore, SaysSoOnTheHintLineAndTheDevicesKeepTheirPasswordsForThisRun) {
    // The alias gives this test a suite name of its own, so a filter can run it apart from the
    // tests that need a store.
    const int first = AddDevice("127.0.0.2", DEV_TYPE_NVR, "admin", "Pw-first");
    const int second = AddDevice("127.0.0.3", DEV_TYPE_NVR, "admin", "Pw-second");
    const int open = AddDevice("127.0.0.4", DEV_TYPE_IPC);
    TypeIn("127.0.0.2", first, 0, "admin", "Pw-first");
    TypeIn("127.0.0.3", second, 0, "admin", "Pw-second");
    TypeIn("127.0.0.4", open, 2, "admin", "");
    ASSERT_TRUE(WaitForStatus(0, "Online"));
    ASSERT_TRUE(WaitForStatus(1, "Online"));
    // Reads the hint afresh at each call, so the same check serves the window that Restart opens.
    const auto told = [&] {
        return Text("searchhintlbl") ==
               "No secret store is available: passwords are kept until LAN Trevisk ends and are "
               "not saved with the site.";
    };
    ASSERT_TRUE(WaitFor(told)) << Text("searchhintlbl");
    EXPECT_FALSE(Find("searchhintlbl")->GetToolTip().empty());
    EXPECT_TRUE(m_messages.empty()) << ::testing::PrintToString(m_messages);

    // The list is still kept; its passwords are not, anywhere. The saved
    // devices log in at the start, with no box in their way.
    Restart();
    ASSERT_TRUE(WaitFor([&] { return DeviceList()->GetCount() == 3; }));
    // Only the third device is expected online, because it has no password; those of the other two
    // ended with the first run.
    EXPECT_TRUE(WaitForStatus(2, "Online"));
    EXPECT_TRUE(WaitFor(told)) << Text("searchhintlbl");
    EXPECT_TRUE(m_messages.empty()) << ::testing::PrintToString(m_messages);
    const QByteArray file = ReadAll(m_startSite);
    EXPECT_FALSE(file.contains("Pw-first"));
    EXPECT_FALSE(file.contains("Pw-second"));
}

}  // namespace
}  // namespace lt::apptest

#include "site_window_test.moc"
