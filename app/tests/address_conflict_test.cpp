// Addresses that another device already has: the network dialog names that
// device before it applies one, and a device found at a new address keeps
// its one row.
#include <QLineEdit>
#include <QTest>

#include "app/list_views.h"
#include "app/tests/app_fixture.h"
#include "device/upgrade_device.h"
#include "toolkit/dialogs.h"
#include "toolkit/tests/mouse_click.h"
#include "ui/network_config_wnd.h"

using lt::discovery::FieldText;
using lt::discovery::SetFieldText;

namespace lt::apptest {
namespace {

class AddressConflicts : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        SetMessageBoxHook([this](HWND, const CDuiString& text, const CDuiString&, UINT type) {
            m_questions.push_back(std::string(text));
            m_defaultNo.push_back((type & MB_DEFBUTTON2) != 0);
            return IDNO;
        });
    }
    void TearDown() override {
        MainWindowTest::TearDown();
        SetMessageBoxHook(nullptr);
    }
    // Ticks every search result with the header box, as the mouse does.
    void TickAllResults() {
        Click("searchcheckbox");
        if (!AnySearchResultTicked()) {
            Click("searchcheckbox");
        }
        ASSERT_TRUE(AnySearchResultTicked());
    }
    static DeviceRecord Result(const char* ip, const char* mac) {
        DeviceRecord record{};
        record.devType = DEV_TYPE_IPC;
        record.dataPort = 5000;
        record.httpPort = 80;
        SetFieldText(record.ip, ip);
        SetFieldText(record.mac, mac);
        SetFieldText(record.subMask, "255.0.0.0");
        SetFieldText(record.gateway, "127.0.0.1");
        SetFieldText(record.dnsServer, "127.0.0.1");
        return record;
    }
    std::vector<std::string> m_questions;
    std::vector<bool> m_defaultNo;
};

TEST_F(AddressConflicts, TheNetworkDialogNamesTheDeviceOnTheNewAddress) {
    const DeviceRecord results[] = {Result("127.0.0.80", "00:00:00:00:80:01"),
                                    Result("127.0.0.81", "00:00:00:00:80:02")};
    ShowSearchResults(results);
    // A device listed by hand, its MAC not known yet.
    ASSERT_TRUE(AddManualDevice("127.0.0.82", 2, 1, 80, "admin", "", ""));

    const struct {
        const char* ip;
        const char* question;  // null: none, the change goes out
    } cases[] = {
        {"127.0.0.81", "127.0.0.81 is used by IPC 00:00:00:00:80:02. Apply anyway?"},
        {"127.0.0.82", "127.0.0.82 is used by IPC (MAC not known). Apply anyway?"},
        {"127.0.0.83", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ip);
        m_questions.clear();
        ModalWatch watch("networkconfig_wnd", [&](CWindowWnd* window) {
            auto* dialog = dynamic_cast<CNetWorkConfigWnd*>(window);
            ASSERT_NE(dialog, nullptr);
            auto* ip = dynamic_cast<CEditUI*>(dialog->PaintManager().FindControl("ipedit"));
            ASSERT_NE(ip, nullptr);
            QLineEdit* edit = ip->NativeEdit();
            edit->setFocus();
            edit->selectAll();
            QTest::keyClicks(edit, QString::fromLatin1(c.ip));
            dialog->PaintManager().UpdateLayout();
            lt::toolkit::testing::MouseClickIn(
                dialog->GetHWND(), dialog->PaintManager().FindControl("settingbtn")->GetPos());
        });
        SetMenuFromSearchList(true);
        SelectRow(SearchList(), 0);
        Window().SendMessageA(WM_OPEN_NETWORK_CONFIG, 0, 0);
        ASSERT_TRUE(WaitFor([&] { return watch.Seen() == 1; }));
        if (c.question != nullptr) {
            ASSERT_EQ(m_questions.size(), 1u);
            EXPECT_EQ(m_questions[0], c.question);
            EXPECT_TRUE(m_defaultNo[0]) << "Return must answer No";
            EXPECT_EQ(FieldText(WindowProbe::SearchResult(Window(), 0).ip), "127.0.0.80");
        } else {
            EXPECT_TRUE(m_questions.empty());
            EXPECT_EQ(FieldText(WindowProbe::SearchResult(Window(), 0).ip), "127.0.0.83");
        }
    }
}

TEST_F(AddressConflicts, ADeviceFoundAtANewAddressKeepsItsOneRow) {
    const int emulated = AddDevice("127.0.0.90");
    ASSERT_GE(emulated, 0);
    DeviceRecord found = m_lan.SearchRecord(emulated);
    ShowSearchResults(std::span<const DeviceRecord>(&found, 1));
    TickAllResults();
    AddTickedResults("admin", "");
    ASSERT_EQ(Devices().size(), 1u);
    ASSERT_TRUE(WaitForStatus(0, "Online"));

    // The same MAC answers from another address (moved by another tool):
    // adding it again moves the row, which logs in there.
    SetFieldText(found.ip, "127.0.0.91");
    ShowSearchResults(std::span<const DeviceRecord>(&found, 1));
    TickAllResults();
    AddTickedResults("admin", "");
    RunEventsFor(std::chrono::milliseconds(50));
    ASSERT_EQ(Devices().size(), 1u);
    ASSERT_EQ(DeviceList()->GetCount(), 1);
    EXPECT_EQ(Cell(DeviceList(), 0, DEVICE_IP_COLUMN), "127.0.0.91");
    EXPECT_EQ(FieldText(Devices()[0]->RecordCopy().ip), "127.0.0.91");
    // Nothing answers there: the old login is gone and the row says why.
    EXPECT_TRUE(WaitForStatus(0, "Offline"));
    EXPECT_TRUE(m_lan.WaitForSessions(emulated, 0, lt::testing::WAIT_LIMIT));
}

}  // namespace
}  // namespace lt::apptest
