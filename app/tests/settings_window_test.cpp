// Set Time in the real main window: ticked emulated ONVIF cameras and a
// native recorder, the context menu opened and used with the mouse, the
// cameras' clocks set through the program's own ONVIF protocol.
#include <netinet/in.h>

#include <map>
#include <memory>

#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "app/list_views.h"
#include "app/new_password_wnd.h"
#include "app/ntp_server_wnd.h"
#include "app/tests/app_fixture.h"
#include "app/tests/window_probe.h"
#include "app/user_info_wnd.h"
#include "jobs/device_protocols.h"
#include "onvifdevice/onvif_protocol.h"
#include "site/csv.h"
#include "site/password_store.h"
#include "site/site_file.h"
#include "toolkit/dialogs.h"
#include "toolkit/tests/key_presses.h"
#include "toolkit/tests/mouse_click.h"
#include "ui/list_rows.h"
#include "ui/menu_wnd.h"

namespace lt::apptest {
namespace {

using lt::toolkit::testing::MouseClickIn;

class SettingsWindow : public MainWindowTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        // A window that goes abandons the logins of the protocol it used:
        // each test has its own, which outlives the window.
        m_onvif = std::make_unique<lt::onvifdevice::COnvifProtocol>();
        SetOnvifProtocolForTests(m_onvif.get());
        m_startSite = m_dir.filePath("site.json");
        SetMessageBoxHook([](HWND, const CDuiString&, const CDuiString&, UINT) { return IDOK; });
        MainWindowTest::SetUp();
    }
    void TearDown() override {
        MainWindowTest::TearDown();
        SetOnvifProtocolForTests(nullptr);
        SetMessageBoxHook(nullptr);
    }

    // Emulated ONVIF cameras at `ips`, clocks `offsets` seconds off the
    // host's, found by a search and added with the login admin/`password`
    // (each camera's own, unless `faults` say otherwise).
    void ListCameras(const std::vector<std::pair<const char*, int64_t>>& cameras,
                     const char* password = "", const lt::devsim::Faults& lastFaults = {}) {
        for (const auto& [ip, offset] : cameras) {
            lt::devsim::DeviceConfig camera = lt::testing::DeviceAt(ip, DEV_TYPE_IPC);
            camera.protocols = lt::devsim::Protocols::Onvif;
            camera.httpPort = 8080;
            camera.onvif.clockOffsetSeconds = offset;
            camera.password = password;
            if (ip == cameras.back().first) {
                camera.faults = lastFaults;
            }
            m_cameras.push_back(m_lan.Add(camera));
            ASSERT_GE(m_cameras.back(), 0);
        }
        PointSearchesAtTheLan();
        SearchAndWait();
        ASSERT_EQ(SearchList()->GetCount(), static_cast<int>(cameras.size()));
        for (int row = 0; row < SearchList()->GetCount(); ++row) {
            ClickTickBox(SearchList(), row);
        }
        AddTickedWithLogin(password);
    }

    int DeviceRow(const char* ip) {
        for (int row = 0; row < DeviceList()->GetCount(); ++row) {
            if (Cell(DeviceList(), row, DEVICE_IP_COLUMN) == ip) {
                return row;
            }
        }
        return -1;
    }

    // A click on the row, a right-click on it for its menu (the two leave
    // its tick as it was), and the menu's entry; null when the menu did not
    // open.
    CMenuWnd* OpenRowMenu(int row) {
        CControlUI* element = DeviceList()->GetItemAt(row);
        if (element == nullptr ||
            !WaitFor([&] { return element->GetPos().bottom > element->GetPos().top; })) {
            return nullptr;
        }
        MouseClickIn(Window().GetHWND(), element->GetPos(), Qt::LeftButton);
        MouseClickIn(Window().GetHWND(), element->GetPos(), Qt::RightButton);
        CMenuWnd* menu = nullptr;
        WaitFor([&] {
            menu = dynamic_cast<CMenuWnd*>(VisibleWindowOf("MenuWnd"));
            return menu != nullptr;
        });
        return menu;
    }
    void ClickEntry(CMenuWnd* menu, const char* name) {
        CControlUI* entry = menu->PaintManager().FindControl(name);
        ASSERT_NE(entry, nullptr) << name;
        ASSERT_TRUE(WaitFor([&] { return entry->GetPos().bottom > 0; }));
        MouseClickIn(menu->GetHWND(), entry->GetPos(), Qt::LeftButton);
    }

    // What the secret store holds for the device at `ip` of the window's
    // site, read by a store of its own.
    QString StoredPassword(const char* ip) {
        const QString siteId = lt::site::LoadSiteFile(m_startSite).site.id;
        lt::site::PasswordStore store;
        std::optional<QString> read;
        store.FetchAll(siteId, {QString::fromLatin1(ip)},
                       [&](const QHash<QString, QString>& passwords) {
                           read = passwords.value(QString::fromLatin1(ip));
                       });
        WaitFor([&] { return read.has_value(); });
        return read.value_or(QStringLiteral("(no answer)"));
    }

    // Export Report… from the site menu, picked with the mouse, into
    // report.csv (and report.pdf) of the test's folder: its records by
    // address, each field by its header's name. The name the save dialog
    // proposed goes to m_proposedName.
    std::map<std::string, std::map<std::string, std::string>> ExportReport() {
        const QString csv = m_dir.filePath("report.csv");
        QFile::remove(csv);
        m_proposedName.clear();
        SetSaveFileDialogHook([this, csv](HWND, const CDuiString&, CDuiString& chosen) {
            m_proposedName = chosen;
            chosen = csv.toStdString();
            return true;
        });
        Click("sitebtn");
        CMenuWnd* menu = nullptr;
        WaitFor([&] {
            menu = dynamic_cast<CMenuWnd*>(VisibleWindowOf("MenuWnd"));
            return menu != nullptr;
        });
        std::map<std::string, std::map<std::string, std::string>> records;
        if (menu == nullptr) {
            ADD_FAILURE() << "no site menu";
            return records;
        }
        ClickEntry(menu, "menu_site_exportreport");
        WaitFor([&] { return QFile::exists(csv) && QFile::exists(m_dir.filePath("report.pdf")); });
        SetSaveFileDialogHook(nullptr);
        QFile file(csv);
        if (!file.open(QIODevice::ReadOnly)) {
            ADD_FAILURE() << "no report written";
            return records;
        }
        m_reportBytes = file.readAll();
        const lt::site::CsvRead read = lt::site::ReadCsv(m_reportBytes);
        if (read.records.empty()) {
            ADD_FAILURE() << "an empty report";
            return records;
        }
        const QStringList& header = read.records[0].fields;
        for (size_t i = 1; i < read.records.size(); ++i) {
            std::map<std::string, std::string> fields;
            for (qsizetype f = 0; f < header.size() && f < read.records[i].fields.size(); ++f) {
                fields[header[f].toStdString()] = read.records[i].fields[f].toStdString();
            }
            records[fields["Address"]] = fields;
        }
        return records;
    }

    std::vector<int> m_cameras;
    std::unique_ptr<lt::onvifdevice::COnvifProtocol> m_onvif;
    QTemporaryDir m_dir;
    QByteArray m_reportBytes;
    std::string m_proposedName;
};

TEST(PasswordRating, ByLengthAndKindsOfCharacter) {
    const struct {
        const char* password;
        PasswordStrength strength;
    } cases[] = {
        {"", PasswordStrength::Empty},
        {"Ab1#xyz", PasswordStrength::TooShort},
        {"abcdefgh", PasswordStrength::Weak},
        {"abcdefghijklmnop", PasswordStrength::Weak},
        {"abcdefgh12", PasswordStrength::Fair},
        {"Abcdefgh12", PasswordStrength::Fair},
        {"Abcdefgh12#x", PasswordStrength::Strong},
        {"correct horse 9", PasswordStrength::Strong},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RatePassword(c.password), c.strength) << c.password;
    }
}

TEST(NtpServerAddress, DottedQuadsOrNothing) {
    const struct {
        const char* text;
        bool fits;
    } cases[] = {
        {"", true},
        {"192.168.1.10", true},
        {"127.0.0.1", true},
        {"ntp.site.lan", false},
        {"192.168.1", false},
        {"192.168.1.256", false},
        {"192.168.1.10 ", false},
        {"1.2.3.4.5", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsNtpServerAddress(c.text), c.fits) << c.text;
    }
}

// Two cameras whose clocks are off by minutes and a native recorder, all
// ticked: Set Time asks once for an NTP server, brings both clocks within
// 2 s of the host's and names the server to both; each row and the log
// tell the offsets before and after, and the recorder is skipped as
// unsupported.
TEST_F(SettingsWindow, SetTimeSetsTheTickedCamerasAndSkipsTheNativeRecorder) {
    ListCameras({{"127.0.0.5", 300}, {"127.0.0.6", -125}});
    ASSERT_GE(ListDevice("127.0.0.2", DEV_TYPE_NVR), 0);
    ASSERT_EQ(DeviceList()->GetCount(), 3);
    for (const char* ip : {"127.0.0.5", "127.0.0.6", "127.0.0.2"}) {
        ASSERT_TRUE(WaitForStatus(DeviceRow(ip), "Online"))
            << ip;
        if (!RowTicked(DeviceList(), DeviceRow(ip))) {
            ClickTickBox(DeviceList(), DeviceRow(ip));
        }
    }
    // One NTP server for both, typed into the dialog Set Time asks first;
    // a host name is refused, as the devices are told an address.
    constexpr const char* NTP_SERVER = "192.168.1.10";
    std::vector<bool> oks;
    std::string title;
    ModalWatch watch("ntp_server_wnd", [&](CWindowWnd* window) {
        auto* dialog = dynamic_cast<CNtpServerWnd*>(window);
        CPaintManagerUI& pm = dialog->PaintManager();
        pm.UpdateLayout();
        title = pm.FindControl("titlelbl")->GetText();
        MouseClickIn(dialog->GetHWND(), pm.FindControl("ntp_edit")->GetPos());
        QLineEdit* native = dynamic_cast<CEditUI*>(pm.FindControl("ntp_edit"))->NativeEdit();
        native->setFocus();
        oks.push_back(pm.FindControl("okbtn")->IsEnabled());
        QTest::keyClicks(native, "ntp.site.lan");
        oks.push_back(pm.FindControl("okbtn")->IsEnabled());
        native->clear();
        QTest::keyClicks(native, NTP_SERVER);
        oks.push_back(pm.FindControl("okbtn")->IsEnabled());
        lt::toolkit::testing::PressKeyIn(dialog->GetHWND(), Qt::Key_Return);
    });
    CMenuWnd* menu = OpenRowMenu(DeviceRow("127.0.0.5"));
    ASSERT_NE(menu, nullptr);
    ClickEntry(menu, "menu_set_time");
    ASSERT_TRUE(WaitFor([&] { return watch.Seen() == 1; }));
    EXPECT_EQ(title, "Set Time on 2 Devices");
    EXPECT_EQ(oks, (std::vector<bool>{true, false, true}));

    const struct {
        const char* ip;
        int camera;
        double before;
    } cases[] = {{"127.0.0.5", 0, 300}, {"127.0.0.6", 1, -125}};
    // The seconds a text tells after `lead`, as "+300.1 s".
    const auto secondsAfter = [](const std::string& text, const std::string& lead) {
        const size_t at = text.find(lead);
        return at == std::string::npos ? 1e9 : std::stod(text.substr(at + lead.size()));
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ip);
        const int row = DeviceRow(c.ip);
        ASSERT_TRUE(WaitFor([&] {
            return Cell(DeviceList(), row, DEVICE_STATUS_COLUMN).rfind("Time set: ", 0) == 0;
        })) << Cell(DeviceList(), row, DEVICE_STATUS_COLUMN);
        const std::string shown = Cell(DeviceList(), row, DEVICE_STATUS_COLUMN);
        EXPECT_NEAR(secondsAfter(shown, "Time set: "), c.before, 2.0) << shown;
        EXPECT_NEAR(secondsAfter(shown, "\u2192 "), 0.0, 2.0) << shown;
        const int64_t now =
            m_lan.Emulator().Snapshot(m_cameras[static_cast<size_t>(c.camera)]).clockOffsetSeconds;
        EXPECT_LE(std::abs(now), 2) << "the camera's clock is still " << now << " s off";
        const std::vector<std::string> operations =
            m_lan.Emulator().Operations(m_cameras[static_cast<size_t>(c.camera)]);
        EXPECT_EQ(std::count(operations.begin(), operations.end(),
                             std::string("ONVIF SetNTP ") + NTP_SERVER),
                  1);
        bool logged = false;
        for (const lt::site::LogEntry& entry : WindowProbe::SiteLog(Window())) {
            if (entry.device == c.ip && entry.action == "Clock set") {
                const std::string detail = entry.detail.toStdString();
                logged = std::abs(secondsAfter(detail, "Offset before ") - c.before) < 2.0 &&
                         std::abs(secondsAfter(detail, "after ")) < 2.0;
            }
        }
        EXPECT_TRUE(logged);
    }
    const int recorder = DeviceRow("127.0.0.2");
    EXPECT_EQ(Cell(DeviceList(), recorder, DEVICE_STATUS_COLUMN), "Unsupported");
    EXPECT_EQ(CellTip(DeviceList(), recorder, DEVICE_STATUS_COLUMN),
              "Its protocol has no clock operation.");

    // The batch sums itself up once both cameras settled, and its report
    // has each camera's offsets and the recorder's reason.
    EXPECT_TRUE(WaitFor([&] {
        return Text("searchhintlbl") ==
               "The Set Time batch has ended. 2 succeeded · 0 failed · 1 not started";
    })) << Text("searchhintlbl");
    auto report = ExportReport();
    ASSERT_EQ(report.size(), 3u) << m_reportBytes.toStdString();
    EXPECT_EQ(m_proposedName, "clock-set-report.csv");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ip);
        auto& fields = report[c.ip];
        EXPECT_EQ(fields["Result"], "Succeeded");
        ASSERT_FALSE(fields["Clock offset before (s)"].empty());
        ASSERT_FALSE(fields["Clock offset after (s)"].empty());
        EXPECT_NEAR(std::stod(fields["Clock offset before (s)"]), c.before, 2.0);
        EXPECT_NEAR(std::stod(fields["Clock offset after (s)"]), 0.0, 2.0);
    }
    EXPECT_EQ(report["127.0.0.2"]["Result"], "Not started");
    EXPECT_EQ(report["127.0.0.2"]["Reason"], "its protocol has no clock operation");
    EXPECT_EQ(report["127.0.0.2"]["Clock offset after (s)"], "");
}

// A camera removed from the list while its clock is being set still
// settles the batch: it ends with its summary, the camera failed.
TEST_F(SettingsWindow, SetTimeEndsWhenACameraIsRemovedBeforeItsAnswer) {
    ListCameras({{"127.0.0.5", 300}, {"127.0.0.6", -125}});
    for (const char* ip : {"127.0.0.5", "127.0.0.6"}) {
        ASSERT_TRUE(WaitForStatus(DeviceRow(ip), "Online")) << ip;
        if (!RowTicked(DeviceList(), DeviceRow(ip))) {
            ClickTickBox(DeviceList(), DeviceRow(ip));
        }
    }
    m_lan.Emulator().SetFaults(m_cameras[1], {.onvifDelayMs = 3000});
    ModalWatch watch("ntp_server_wnd", [](CWindowWnd* window) {
        lt::toolkit::testing::PressKeyIn(window->GetHWND(), Qt::Key_Return);
    });
    CMenuWnd* menu = OpenRowMenu(DeviceRow("127.0.0.5"));
    ASSERT_NE(menu, nullptr);
    ClickEntry(menu, "menu_set_time");
    ASSERT_TRUE(WaitFor([&] { return watch.Seen() == 1; }));
    ASSERT_TRUE(WaitFor([&] {
        return Cell(DeviceList(), DeviceRow("127.0.0.5"), DEVICE_STATUS_COLUMN).rfind(
                   "Time set: ", 0) == 0;
    }));
    ASSERT_EQ(Cell(DeviceList(), DeviceRow("127.0.0.6"), DEVICE_STATUS_COLUMN), "Setting time…");

    // Only the slow camera stays ticked, and Delete removes it.
    ClickTickBox(DeviceList(), DeviceRow("127.0.0.5"));
    Click("deleteallbtn");
    ASSERT_EQ(DeviceList()->GetCount(), 1);
    EXPECT_TRUE(WaitFor([&] {
        return Text("searchhintlbl") ==
               "The Set Time batch has ended. 1 succeeded · 1 failed · 0 not started";
    })) << Text("searchhintlbl");
}

// With only native devices ticked the entry is there but disabled, says
// why, and a click on it changes nothing.
TEST_F(SettingsWindow, SetTimeIsDisabledWhenOnlyNativeDevicesAreTicked) {
    ASSERT_GE(ListDevice("127.0.0.2", DEV_TYPE_NVR), 0);
    ASSERT_TRUE(WaitForStatus(0, "Online"));
    if (!RowTicked(DeviceList(), 0)) {
        ClickTickBox(DeviceList(), 0);
    }
    CMenuWnd* menu = OpenRowMenu(0);
    ASSERT_NE(menu, nullptr);
    CControlUI* entry = menu->PaintManager().FindControl("menu_set_time");
    ASSERT_NE(entry, nullptr);
    EXPECT_FALSE(entry->IsEnabled());
    EXPECT_EQ(std::string(entry->GetToolTip()),
              "The ticked devices speak only the native protocol, which has no clock operation.");
    ClickEntry(menu, "menu_set_time");
    RunEventsFor(std::chrono::milliseconds(100));
    EXPECT_EQ(Cell(DeviceList(), 0, DEVICE_STATUS_COLUMN), "Online");
}

// Two cameras, one of which answers SetUser as done and keeps its old
// password: the new password is asked for twice with its strength shown;
// the camera that took it logs in with it and the keyring has it; the other
// keeps the old one on the device and in the keyring, and its row says so.
// The log never holds the password.
TEST_F(SettingsWindow, ChangePasswordKeepsKeyringAndDevicesInStepWhenOneFails) {
    constexpr const char* OLD = "Old#pass1";
    constexpr const char* NEW = "Fresh-Pass#2027";
    lt::devsim::Faults ignoring;
    ignoring.onvifIgnoreSetUser = true;
    ListCameras({{"127.0.0.7", 0}, {"127.0.0.8", 0}}, OLD, ignoring);
    ASSERT_GE(ListDevice("127.0.0.2", DEV_TYPE_NVR), 0);
    ASSERT_EQ(DeviceList()->GetCount(), 3);
    for (const char* ip : {"127.0.0.7", "127.0.0.8"}) {
        ASSERT_TRUE(WaitForStatus(DeviceRow(ip), "Online"))
            << ip << ": " << Cell(DeviceList(), DeviceRow(ip), DEVICE_STATUS_COLUMN) << " "
            << CellTip(DeviceList(), DeviceRow(ip), DEVICE_STATUS_COLUMN);
        if (!RowTicked(DeviceList(), DeviceRow(ip))) {
            ClickTickBox(DeviceList(), DeviceRow(ip));
        }
    }
    ASSERT_TRUE(WaitFor([&] { return StoredPassword("127.0.0.8") == OLD; }));

    std::vector<std::string> strengths;
    bool okWhileDifferent = true;
    ModalWatch watch("new_password_wnd", [&](CWindowWnd* window) {
        auto* dialog = dynamic_cast<CNewPasswordWnd*>(window);
        CPaintManagerUI& pm = dialog->PaintManager();
        auto type = [&](const char* edit, const char* text) {
            pm.UpdateLayout();
            MouseClickIn(dialog->GetHWND(), pm.FindControl(edit)->GetPos());
            QLineEdit* native = dynamic_cast<CEditUI*>(pm.FindControl(edit))->NativeEdit();
            native->setFocus();
            for (const char* c = text; *c != '\0'; ++c) {
                QTest::keyClicks(native, QString(QChar(*c)));
                if (std::string(edit) == "new_pwd_edit") {
                    const std::string shown = pm.FindControl("strengthlbl")->GetText();
                    if (strengths.empty() || strengths.back() != shown) {
                        strengths.push_back(shown);
                    }
                }
            }
        };
        type("new_pwd_edit", NEW);
        type("confirm_pwd_edit", "Fresh");
        okWhileDifferent = pm.FindControl("okbtn")->IsEnabled();
        EXPECT_EQ(std::string(pm.FindControl("hintlbl")->GetText()), "The two entries differ.");
        type("confirm_pwd_edit", NEW + 5);
        ASSERT_TRUE(pm.FindControl("okbtn")->IsEnabled());
        lt::toolkit::testing::PressKeyIn(dialog->GetHWND(), Qt::Key_Return);
    });
    CMenuWnd* menu = OpenRowMenu(DeviceRow("127.0.0.7"));
    ASSERT_NE(menu, nullptr);
    ClickEntry(menu, "menu_change_password");
    ASSERT_TRUE(WaitFor([&] { return watch.Seen() == 1; }));
    EXPECT_FALSE(okWhileDifferent);
    EXPECT_EQ(strengths, (std::vector<std::string>{"Too short", "Weak", "Fair", "Strong"}));

    const int changed = DeviceRow("127.0.0.7");
    const int kept = DeviceRow("127.0.0.8");
    ASSERT_TRUE(WaitFor([&] {
        return Cell(DeviceList(), changed, DEVICE_PROGRESS_COLUMN) == "Password changed" &&
               Cell(DeviceList(), kept, DEVICE_PROGRESS_COLUMN) == "Password not changed";
    })) << Cell(DeviceList(), changed, DEVICE_PROGRESS_COLUMN) << " / "
        << Cell(DeviceList(), kept, DEVICE_PROGRESS_COLUMN);
    EXPECT_NE(CellTip(DeviceList(), kept, DEVICE_PROGRESS_COLUMN)
                  .find("keep the old password"),
              std::string::npos);
    EXPECT_EQ(m_lan.Emulator().Snapshot(m_cameras[0]).config.password, NEW);
    EXPECT_EQ(m_lan.Emulator().Snapshot(m_cameras[1]).config.password, OLD);
    // Both log in again: the one with the new password, the other with its old one.
    EXPECT_TRUE(WaitFor([&] { return StoredPassword("127.0.0.7") == NEW; }));
    EXPECT_EQ(StoredPassword("127.0.0.8"), OLD);
    ASSERT_TRUE(WaitForStatus(changed, "Online"));
    ASSERT_TRUE(WaitForStatus(kept, "Online"));
    EXPECT_EQ(Devices()[static_cast<size_t>(changed)]->Password(), NEW);
    EXPECT_EQ(Devices()[static_cast<size_t>(kept)]->Password(), OLD);
    int logged = 0;
    for (const lt::site::LogEntry& entry : WindowProbe::SiteLog(Window())) {
        EXPECT_FALSE(entry.detail.contains(QString::fromLatin1(NEW))) << entry.detail.toStdString();
        logged += entry.action == "Password change" ? 1 : 0;
    }
    EXPECT_EQ(logged, 2);

    // Its summary and report: the recorder was not ticked, so two devices,
    // one of them failed with the reason its row gives; never the password.
    EXPECT_TRUE(WaitFor([&] {
        return Text("searchhintlbl") ==
               "The Change Password batch has ended. 1 succeeded · 1 failed · 0 not started";
    })) << Text("searchhintlbl");
    auto report = ExportReport();
    ASSERT_EQ(report.size(), 2u) << m_reportBytes.toStdString();
    EXPECT_EQ(m_proposedName, "password-change-report.csv");
    EXPECT_EQ(report["127.0.0.7"]["Result"], "Succeeded");
    EXPECT_EQ(report["127.0.0.8"]["Result"], "Failed");
    const std::string reason = report["127.0.0.8"]["Reason"];
    EXPECT_FALSE(reason.empty());
    EXPECT_NE(CellTip(DeviceList(), kept, DEVICE_PROGRESS_COLUMN).find(reason), std::string::npos)
        << reason;
    EXPECT_FALSE(m_reportBytes.contains(NEW));
}

}  // namespace
}  // namespace lt::apptest
