// The network configuration dialog in both modes: what it loads, when the
// apply button is enabled, how the edits are checked, and what goes out.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QLineEdit>

#include <cstring>

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <string>
#include <vector>

#include "device/tests/lan_test.h"
#include "device/tests/wait_until.h"
#include "discovery/discovery_frame.h"
#include "toolkit/dialogs.h"
#include "toolkit/label.h"
#include "toolkit/tests/key_presses.h"
#include "ui/background_work.h"
#include "ui/network_config_wnd.h"
#include "ui/tests/dialog_test_support.h"
#include "ui/window_frame.h"

using lt::discovery::FieldText;
using lt::discovery::SearchEndpoints;
using lt::discovery::SetFieldText;

namespace lt::ui::testing {
namespace {

// RunModalScript compares this with the widget's object name. If the two differ, the script never
// gets a dialog to drive.
constexpr const char* CLASS_NAME = "networkconfig_wnd";
constexpr DWORD LAYOUT_BORDER = 0xFFC4CCD4;  // the edits' border in network.xml

// A UDP socket on loopback that stands where the devices would listen.
class LoopbackReceiver {
public:
    // The port is left at 0, so the system picks a free one and getsockname reads it back.
    // Receivers made one after another, or tests run side by side, therefore do not fight over a
    // fixed port.
    LoopbackReceiver() {
        m_socket = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        socklen_t size = sizeof(address);
        getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &size);
        m_port = ntohs(address.sin_port);
    }
    ~LoopbackReceiver() { close(m_socket); }
    SearchEndpoints Endpoints() const {
        // INADDR_LOOPBACK and m_port are both in host byte order here; the constructor needed
        // htonl and ntohs because sockaddr_in keeps them in network order.
        return SearchEndpoints{INADDR_LOOPBACK, 0, INADDR_LOOPBACK, m_port, false};
    }
    // The next datagram within `timeoutMs`, or none.
    std::vector<uint8_t> Receive(int timeoutMs) {
        pollfd wait{m_socket, POLLIN, 0};
        // Anything but 1 means a timeout (0) or an error (-1), and both come back as an empty
        // vector.
        if (poll(&wait, 1, timeoutMs) != 1) {
            return {};
        }
        // Far more than the 292 bytes of the frame the tests expect, so a frame that is too long
        // shows up by its size instead of being cut to fit.
        std::vector<uint8_t> datagram(2048);
        const ssize_t size = recv(m_socket, datagram.data(), datagram.size(), 0);
        // A failed recv gives -1, which must not reach resize() as a huge unsigned size.
        datagram.resize(size > 0 ? static_cast<size_t>(size) : 0);
        return datagram;
    }

private:
    int m_socket = -1;
    uint16_t m_port = 0;
};

// Fills the record with a byte pattern before setting the fields the dialog shows, so that a stray
// write to any other field is caught by memcmp. The pattern is 0x5A XOR the index, cut to one
// byte: 0x5A, 0x5B, 0x58 and so on. It is the same on each call, so a second call serves as the
// untouched copy.
DeviceRecord SearchResult() {
    DeviceRecord r{};
    for (size_t i = 0; i < sizeof(r); ++i) {
        reinterpret_cast<uint8_t*>(&r)[i] = static_cast<uint8_t>(0x5A ^ i);
    }
    r.dataPort = 9000;
    r.httpPort = 80;
    r.devType = DEV_TYPE_IPC;
    SetFieldText(r.ip, "10.0.0.5");
    SetFieldText(r.subMask, "255.255.255.0");
    SetFieldText(r.gateway, "10.0.0.1");
    SetFieldText(r.dnsServer, "8.8.8.8");
    SetFieldText(r.mac, "00:11:22:33:44:55");
    return r;
}

// Null if the control is missing or is no edit. Callers use the result directly, so the name must
// be that of an edit in the layout.
CEditUI* Edit(CNetWorkConfigWnd& dialog, const char* name) {
    return dynamic_cast<CEditUI*>(dialog.PaintManager().FindControl(name));
}

std::string Text(CNetWorkConfigWnd& dialog, const char* name) {
    CControlUI* control = dialog.PaintManager().FindControl(name);
    // A missing control gives a text that no test expects, so the comparison fails with a readable
    // message instead of a crash.
    return control != nullptr ? std::string(control->GetText()) : "<missing>";
}

CNetWorkConfigWnd& AsDialog(CWindowWnd* window) {
    auto* dialog = dynamic_cast<CNetWorkConfigWnd*>(window);
    EXPECT_NE(dialog, nullptr);
    return *dialog;
}

int Messages(const CTestWindow& window, UINT message) {
    int count = 0;
    for (UINT m : window.m_messages) {
        count += m == message ? 1 : 0;
    }
    return count;
}

// As the openers make the dialog.
UINT OpenQuickly(CWindowWnd* owner, DeviceRecord* record, const SearchEndpoints& endpoints) {
    auto* dialog = new CNetWorkConfigWnd;
    dialog->m_broadcastMode = true;
    dialog->m_searchRecord = record;
    dialog->m_mainWindow = owner;
    dialog->m_endpoints = endpoints;
    return RunModalDialog(dialog, owner, CNetWorkConfigWnd::WIDTH, CNetWorkConfigWnd::HEIGHT);
}

UINT OpenQuickly(CWindowWnd* owner, CUpgradeDevice* device) {
    auto* dialog = new CNetWorkConfigWnd;
    dialog->m_device = device;
    dialog->m_mainWindow = owner;
    return RunModalDialog(dialog, owner, CNetWorkConfigWnd::WIDTH, CNetWorkConfigWnd::HEIGHT);
}

class BroadcastTest : public WithOwner<::testing::Test> {
protected:
    // Runs `script` in a quickly refreshing broadcast dialog for `record`
    // whose frames go to `endpoints`.
    UINT RunQuickly(DeviceRecord& record, const SearchEndpoints& endpoints,
                    const std::function<void(CNetWorkConfigWnd&)>& script) {
        return RunModalScript(
            CLASS_NAME, [&] { return OpenQuickly(&m_owner, &record, endpoints); },
            [&](CWindowWnd* window) { script(AsDialog(window)); });
    }
};

// True once the apply button has seen the change and taken it.
bool ApplyEnabled(CNetWorkConfigWnd& dialog) {
    // The button follows the refresh timer and not the keystroke, so it has to be waited for after
    // a change. A missing button gives false as well, and callers assert on the result before they
    // click.
    CControlUI* apply = dialog.PaintManager().FindControl("settingbtn");
    return apply != nullptr && WaitFor([&] { return apply->IsEnabled(); });
}

TEST_F(BroadcastTest, WarnsOfTheRebootAndHidesRefresh) {
    DeviceRecord record = SearchResult();
    LoopbackReceiver receiver;
    const SearchEndpoints endpoints = receiver.Endpoints();
    // Uses the real opener rather than OpenQuickly: nothing is edited here, so the slower refresh
    // costs no time.
    const UINT result = RunModalScript(
        CLASS_NAME, [&] { return OpenNetworkConfigFor(&m_owner, &record, &endpoints); },
        [&](CWindowWnd* window) {
            CNetWorkConfigWnd& dialog = AsDialog(window);
            auto* title = dynamic_cast<CLabelUI*>(dialog.PaintManager().FindControl("title"));
            ASSERT_NE(title, nullptr);
            EXPECT_STREQ(title->GetText().c_str(),
                         "If you set the network, the device will reboot, which may take some "
                         "time...");
            EXPECT_EQ(title->GetTextColor(), 0x00FF00FFu);
            EXPECT_FALSE(dialog.PaintManager().FindControl("refreshbtn")->IsVisible());
            EXPECT_EQ(Text(dialog, "ipedit"), "10.0.0.5");
            EXPECT_EQ(Text(dialog, "submaskedit"), "255.255.255.0");
            EXPECT_EQ(Text(dialog, "gatewayedit"), "10.0.0.1");
            EXPECT_EQ(Text(dialog, "dnsserveredit"), "8.8.8.8");
            EXPECT_EQ(Text(dialog, "dataportedit"), "9000");
            EXPECT_EQ(Text(dialog, "httpportedit"), "80");
            ClickControl(dialog, dialog.PaintManager(), "cancelbtn");
        });
    EXPECT_EQ(result, 2u);
    const DeviceRecord untouched = SearchResult();
    EXPECT_EQ(std::memcmp(&record, &untouched, sizeof(record)), 0);
    // To prove that nothing was sent the whole timeout has to pass, so it is kept short; tests
    // that expect a frame allow 2000 ms.
    EXPECT_TRUE(receiver.Receive(50).empty());
    EXPECT_EQ(Messages(m_owner, CNetWorkConfigWnd::APPLIED_MESSAGE), 0);
}

TEST_F(BroadcastTest, ApplyIsEnabledOnlyWhileAnEditDiffers) {
    DeviceRecord record = SearchResult();
    LoopbackReceiver receiver;
    struct Case {
        const char* edit;
        const char* replacement;  // null: type one character and take it away again
        bool changed;
    } cases[] = {
        {"ipedit", nullptr, true},         {"submaskedit", nullptr, true},
        {"gatewayedit", nullptr, true},    {"dnsserveredit", nullptr, true},
        {"dataportedit", nullptr, true},   {"httpportedit", nullptr, true},
        {"ipedit", "10.0.0.05", true},      // raw text, not the address
        {"dataportedit", " +9000", false},  // read as a number
        {"httpportedit", "80x", false},
    };
    const UINT result = RunModalScript(
        CLASS_NAME, [&] { return OpenQuickly(&m_owner, &record, receiver.Endpoints()); },
        [&](CWindowWnd* window) {
            CNetWorkConfigWnd& d = AsDialog(window);
            CControlUI* apply = d.PaintManager().FindControl("settingbtn");
            ASSERT_NE(apply, nullptr);
            ASSERT_TRUE(WaitFor([&] { return !apply->IsEnabled(); }));
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(c.edit) + " " + (c.replacement ? c.replacement : "+1"));
                CControlUI* edit = d.PaintManager().FindControl(c.edit);
                const QString original = QString::fromStdString(std::string(edit->GetText()));
                if (c.replacement == nullptr) {
                    TypeInto(edit, "1");
                } else {
                    ReplaceText(edit, c.replacement);
                }
                if (c.changed) {
                    EXPECT_TRUE(WaitFor([&] { return apply->IsEnabled(); }));
                } else {
                    EXPECT_FALSE(apply->IsEnabled());
                }
                if (c.replacement == nullptr) {
                    Backspace(edit);
                } else {
                    ReplaceText(edit, original);
                }
                EXPECT_TRUE(WaitFor([&] { return !apply->IsEnabled(); }));
            }
            ClickControl(d, d.PaintManager(), "cancelbtn");
        });
    EXPECT_EQ(result, 2u);
}

TEST_F(BroadcastTest, AFailedCheckMarksTheEditsUpToItAndSendsNothing) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> texts;
        std::vector<const char*> green;
        const char* red;
        std::vector<const char*> untouched;
    } cases[] = {
        {"1.2.3 in ipedit",
         {{"ipedit", "1.2.3"}},
         {},
         "ipedit",
         {"submaskedit", "gatewayedit", "dnsserveredit", "dataportedit", "httpportedit"}},
        {"a mask with a hole",
         {{"submaskedit", "255.0.255.0"}},
         {"ipedit"},
         "submaskedit",
         {"gatewayedit", "dnsserveredit", "dataportedit", "httpportedit"}},
        {"a mask of no network bits",
         {{"submaskedit", "0.0.0.0"}},
         {"ipedit"},
         "submaskedit",
         {"gatewayedit", "dnsserveredit", "dataportedit", "httpportedit"}},
        {"bad gateway",
         {{"gatewayedit", "10.0.0.256"}},
         {"ipedit", "submaskedit"},
         "gatewayedit",
         {"dnsserveredit", "dataportedit", "httpportedit"}},
        {"80a in dataportedit",
         {{"dataportedit", "80a"}},
         {"ipedit", "submaskedit", "gatewayedit", "dnsserveredit"},
         "dataportedit",
         {"httpportedit"}},
        {"70000 in dataportedit",
         {{"dataportedit", "70000"}},
         {"ipedit", "submaskedit", "gatewayedit", "dnsserveredit"},
         "dataportedit",
         {"httpportedit"}},
        {"empty dataportedit",
         {{"dataportedit", ""}},
         {"ipedit", "submaskedit", "gatewayedit", "dnsserveredit"},
         "dataportedit",
         {"httpportedit"}},
        {"99999999999 in httpportedit",
         {{"httpportedit", "99999999999"}},
         {"ipedit", "submaskedit", "gatewayedit", "dnsserveredit", "dataportedit"},
         "httpportedit",
         {}},
        {"-80 in httpportedit",
         {{"httpportedit", "-80"}},
         {"ipedit", "submaskedit", "gatewayedit", "dnsserveredit", "dataportedit"},
         "httpportedit",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceRecord record = SearchResult();
        LoopbackReceiver receiver;
        const SearchEndpoints endpoints = receiver.Endpoints();
        const UINT result = RunQuickly(record, endpoints, [&](CNetWorkConfigWnd& dialog) {
            for (const auto& [name, text] : c.texts) {
                ReplaceText(Edit(dialog, name), text);
            }
            // Each bad text also differs from the loaded value, even when a port is read as a
            // number: "80a" gives 80 and not 9000. So the button does come on and the check on
            // apply is really reached.
            ASSERT_TRUE(ApplyEnabled(dialog));
            ClickControl(dialog, dialog.PaintManager(), "settingbtn");
            Drain();
            for (const char* name : c.green) {
                EXPECT_EQ(Edit(dialog, name)->GetBorderColor(), 0x004DA333u) << name;
            }
            // The colours are set while the click is handled, and the failed check leaves the
            // dialog open, so they can still be read here.
            EXPECT_EQ(Edit(dialog, c.red)->GetBorderColor(), 0xFFFF0000u);
            for (const char* name : c.untouched) {
                EXPECT_EQ(Edit(dialog, name)->GetBorderColor(), LAYOUT_BORDER) << name;
            }
            // What was typed stays; the dialog stays open.
            EXPECT_EQ(Text(dialog, c.texts[0].first), c.texts[0].second);
            ASSERT_TRUE(IsWindow(dialog.GetHWND()));
            ClickControl(dialog, dialog.PaintManager(), "cancelbtn");
        });
        EXPECT_EQ(result, 2u);
        // The edits before the bad one passed, but their values must not have reached the record
        // either: it is written as a whole or not at all.
        const DeviceRecord untouched = SearchResult();
        EXPECT_EQ(std::memcmp(&record, &untouched, sizeof(record)), 0);
        EXPECT_TRUE(receiver.Receive(50).empty());
    }
}

TEST_F(BroadcastTest, ApplyWritesTheRecordAndSendsTheWholeFrame) {
    DeviceRecord record = SearchResult();
    LoopbackReceiver receiver;
    const SearchEndpoints endpoints = receiver.Endpoints();
    const UINT result = RunQuickly(record, endpoints, [&](CNetWorkConfigWnd& dialog) {
        // Leading zeros are read as decimal and dropped in the record, which must hold 10.1.2.3.
        // Read as octal, 010 would have become 8.
        ReplaceText(Edit(dialog, "ipedit"), "010.001.002.003");
        ReplaceText(Edit(dialog, "submaskedit"), "255.255.0.0");
        ReplaceText(Edit(dialog, "gatewayedit"), "10.1.0.1");
        ReplaceText(Edit(dialog, "dnsserveredit"), "1.1.1.1");
        // 1 and 65535 are the lowest and the highest port accepted.
        ReplaceText(Edit(dialog, "dataportedit"), "1");
        ReplaceText(Edit(dialog, "httpportedit"), "65535");
        ASSERT_TRUE(ApplyEnabled(dialog));
        ClickControl(dialog, dialog.PaintManager(), "settingbtn");
    });
    EXPECT_EQ(result, 1u);

    // Starts from the same byte pattern, so the comparison also demands that the fields the dialog
    // does not show, such as the MAC address, come through unchanged.
    DeviceRecord expected = SearchResult();
    SetFieldText(expected.ip, "10.1.2.3");
    SetFieldText(expected.subMask, "255.255.0.0");
    SetFieldText(expected.gateway, "10.1.0.1");
    SetFieldText(expected.dnsServer, "1.1.1.1");
    expected.dataPort = 1;
    expected.httpPort = 65535;
    EXPECT_EQ(std::memcmp(&record, &expected, sizeof(record)), 0);

    const std::vector<uint8_t> frame = receiver.Receive(2000);
    // Receive gives an empty vector when no datagram came, so the size is asserted before anything
    // is read from the buffer.
    ASSERT_EQ(frame.size(), 292u);
    FrameHeader header;
    // Copied out instead of cast, because a byte buffer need not be aligned for FrameHeader.
    std::memcpy(&header, frame.data(), sizeof(header));
    EXPECT_EQ(header.command, CMD_SET_NETWORK);
    EXPECT_EQ(std::memcmp(frame.data() + sizeof(FrameHeader), &expected, sizeof(expected)), 0);
    // In broadcast mode the owner is not told of the change; only the SDK test below expects this
    // message.
    EXPECT_EQ(Messages(m_owner, CNetWorkConfigWnd::APPLIED_MESSAGE), 0);
    // A null record opens no dialog and gives 0, apart from the 1 of an apply and the 2 of a
    // cancel. The cast picks the overload, since a bare nullptr would fit both pointer types.
    EXPECT_EQ(OpenNetworkConfigFor(&m_owner, static_cast<DeviceRecord*>(nullptr)), 0u);
}

// A new address that another device uses is applied only after Yes to a
// question that names that device; Return answers No, and an address left
// as it was asks nothing.
TEST_F(BroadcastTest, AnAddressInUseIsAppliedOnlyAfterYes) {
    DeviceRecord record = SearchResult();
    LoopbackReceiver receiver;
    const SearchEndpoints endpoints = receiver.Endpoints();
    std::vector<std::string> asked;
    auto lookup = [&asked](const std::string& ip) {
        asked.push_back(ip);
        return ip == "10.0.0.9" || ip == "10.0.0.5" ? std::string("NVR 00:AA:BB:CC:DD:EE")
                                                    : std::string();
    };
    std::vector<std::string> questions;
    int answer = IDNO;
    auto hook = [&](HWND, const CDuiString& text, const CDuiString&, UINT type) {
        questions.push_back(std::string(text));
        EXPECT_EQ(type & MB_DEFBUTTON2, static_cast<UINT>(MB_DEFBUTTON2));
        return answer;
    };
    const UINT result = RunModalScript(
        CLASS_NAME,
        [&] { return OpenNetworkConfigFor(&m_owner, &record, &endpoints, lookup); },
        [&](CWindowWnd* window) {
            CNetWorkConfigWnd& dialog = AsDialog(window);
            // The address as read, with another value changed: no question.
            ReplaceText(Edit(dialog, "httpportedit"), "81");
            SetMessageBoxHook(hook);
            ClickControl(dialog, dialog.PaintManager(), "settingbtn");
            EXPECT_TRUE(questions.empty());
            EXPECT_TRUE(asked.empty());
        });
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(receiver.Receive(2000).size(), 292u);

    record = SearchResult();
    const UINT second = RunModalScript(
        CLASS_NAME,
        [&] { return OpenNetworkConfigFor(&m_owner, &record, &endpoints, lookup); },
        [&](CWindowWnd* window) {
            CNetWorkConfigWnd& dialog = AsDialog(window);
            ReplaceText(Edit(dialog, "ipedit"), "10.0.0.9");
            ClickControl(dialog, dialog.PaintManager(), "settingbtn");
            ASSERT_EQ(questions.size(), 1u);
            EXPECT_EQ(questions[0], "10.0.0.9 is used by NVR 00:AA:BB:CC:DD:EE. Apply anyway?");
            EXPECT_TRUE(receiver.Receive(100).empty());

            // The real question: Return, as a hurried user presses it.
            SetMessageBoxHook(nullptr);
            bool shown = false;
            QTimer::singleShot(0, [&] {
                QWidget* box = QApplication::activeModalWidget();
                ASSERT_NE(box, nullptr);
                shown = true;
                lt::toolkit::testing::PressKeyIn(box, Qt::Key_Return);
            });
            ClickControl(dialog, dialog.PaintManager(), "settingbtn");
            EXPECT_TRUE(shown);
            EXPECT_TRUE(receiver.Receive(100).empty());
            EXPECT_EQ(FieldText(record.ip), "10.0.0.5");

            answer = IDYES;
            SetMessageBoxHook(hook);
            ClickControl(dialog, dialog.PaintManager(), "settingbtn");
        });
    SetMessageBoxHook(nullptr);
    EXPECT_EQ(second, 1u);
    EXPECT_EQ(questions.size(), 2u);
    EXPECT_EQ(FieldText(record.ip), "10.0.0.9");
    EXPECT_EQ(receiver.Receive(2000).size(), 292u);
}

// A click right after typing applies what was typed: the button follows
// each keystroke, not a timer.
TEST_F(BroadcastTest, AClickRightAfterTypingApplies) {
    DeviceRecord record = SearchResult();
    LoopbackReceiver receiver;
    const UINT result = RunQuickly(record, receiver.Endpoints(), [&](CNetWorkConfigWnd& dialog) {
        ReplaceText(Edit(dialog, "ipedit"), "10.0.0.6");
        ClickControl(dialog, dialog.PaintManager(), "settingbtn");
    });
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(FieldText(record.ip), "10.0.0.6");
    EXPECT_EQ(receiver.Receive(2000).size(), 292u);
}

// A device that reports port 0 takes a change of its other values with its
// port left as it was read; a port typed as 0 is still refused.
TEST_F(BroadcastTest, APortLeftAsReadIsAcceptedEvenWhenItIsZero) {
    for (const bool typed : {false, true}) {
        SCOPED_TRACE(typed ? "0 typed over 9000" : "0 as read");
        DeviceRecord record = SearchResult();
        if (!typed) {
            record.dataPort = 0;
            record.httpPort = 0;
        }
        LoopbackReceiver receiver;
        const UINT result =
            RunQuickly(record, receiver.Endpoints(), [&](CNetWorkConfigWnd& dialog) {
                ReplaceText(Edit(dialog, "ipedit"), "10.0.0.7");
                if (typed) {
                    ReplaceText(Edit(dialog, "dataportedit"), "0");
                }
                QPointer<QWidget> window = dialog.GetHWND();
                ClickControl(dialog, dialog.PaintManager(), "settingbtn");
                Drain();
                if (window && IsWindow(window)) {
                    EXPECT_EQ(Edit(dialog, "dataportedit")->GetBorderColor(), 0xFFFF0000u);
                    ClickControl(dialog, dialog.PaintManager(), "cancelbtn");
                }
            });
        EXPECT_EQ(result, typed ? 2u : 1u);
        EXPECT_EQ(FieldText(record.ip), typed ? "10.0.0.5" : "10.0.0.7");
        EXPECT_EQ(record.dataPort, typed ? 9000u : 0u);
        EXPECT_EQ(receiver.Receive(typed ? 50 : 2000).empty(), typed);
    }
}

TEST_F(BroadcastTest, ReturnInAnEditAppliesAndEscapeCancels) {
    struct Case {
        const char* name;
        Qt::Key key;
        UINT result;
        bool sent;
    } cases[] = {{"Return", Qt::Key_Return, 1, true}, {"Escape", Qt::Key_Escape, 2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceRecord record = SearchResult();
        LoopbackReceiver receiver;
        const SearchEndpoints endpoints = receiver.Endpoints();
        const UINT result = RunQuickly(record, endpoints, [&](CNetWorkConfigWnd& dialog) {
            ReplaceText(Edit(dialog, "ipedit"), "10.1.2.3");
            ASSERT_TRUE(ApplyEnabled(dialog));
            // The key goes to the mask edit although the address was changed, so it has to work in
            // any edit and apply the whole dialog.
            PressKey(Edit(dialog, "submaskedit")->NativeEdit(), c.key);
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(FieldText(record.ip), c.sent ? "10.1.2.3" : FieldText(SearchResult().ip));
        // A sent frame ends the wait early. Without one the short timeout runs out and the result
        // stays empty.
        EXPECT_EQ(receiver.Receive(c.sent ? 2000 : 50).empty(), !c.sent);
    }
}

// Tab walks the edits row by row and then the buttons; a Tab to Cancel
// makes Return cancel instead of applying.
TEST_F(BroadcastTest, TabGoesThroughTheEditsInReadingOrderAndReturnOnCancelCancels) {
    DeviceRecord record = SearchResult();
    LoopbackReceiver receiver;
    const SearchEndpoints endpoints = receiver.Endpoints();
    std::vector<std::string> walk;
    std::vector<std::string> back;
    const UINT result = RunQuickly(record, endpoints, [&](CNetWorkConfigWnd& dialog) {
        // Makes a change that could be applied; otherwise Return on Cancel and Return that applies
        // would both leave the record as it was.
        ReplaceText(Edit(dialog, "ipedit"), "10.1.2.3");
        ASSERT_TRUE(ApplyEnabled(dialog));
        Edit(dialog, "ipedit")->NativeEdit()->setFocus(Qt::MouseFocusReason);
        // Six edits and two buttons make eight stops, so eight Tabs from the address edit lead
        // back to it. Two steps back from there reach the cancel button and then the apply button,
        // and one step forward lands on cancel again.
        walk = TabWalk(dialog.GetHWND(), dialog.PaintManager(), 8);
        back = TabWalk(dialog.GetHWND(), dialog.PaintManager(), 2, true);
        (void)TabWalk(dialog.GetHWND(), dialog.PaintManager(), 1);
        // Return acts on the control with the focus, so the test must be certain of it before
        // pressing the key.
        ASSERT_EQ(dialog.PaintManager().GetFocus()->GetName(), "cancelbtn");
        PressKeyIn(dialog.GetHWND(), Qt::Key_Return);
    });
    const std::vector<std::string> order = {"submaskedit",  "gatewayedit",  "dnsserveredit",
                                            "dataportedit", "httpportedit", "settingbtn",
                                            "cancelbtn",    "ipedit"};
    EXPECT_EQ(walk, order);
    EXPECT_EQ(back, (std::vector<std::string>{"cancelbtn", "settingbtn"}));
    EXPECT_EQ(result, 2u);
    EXPECT_EQ(FieldText(record.ip), FieldText(SearchResult().ip));
    EXPECT_TRUE(receiver.Receive(50).empty());
}

// SDK mode against an emulated camera on loopback.
class SdkModeTest : public WithOwner<lt::testing::LanTest> {
protected:
    CUpgradeDevice* OnlineCamera(const char* ip, int* emulated) {
        lt::devsim::DeviceConfig config = lt::testing::DeviceAt(ip, DEV_TYPE_IPC);
        config.mask = "255.0.0.0";
        config.gateway = "127.0.0.254";
        config.dns = "9.9.9.9";
        config.httpPort = 8080;
        return ConnectOnline(config, emulated);
    }
    int SetCommands(int emulated) {
        int count = 0;
        for (const std::string& line : m_lan.Commands(emulated)) {
            // rfind with position 0 can only match at the start of the line, which makes it a
            // prefix test. Counting these commands shows whether a write reached the device at
            // all.
            count += line.rfind("SetIPCConfig", 0) == 0 ? 1 : 0;
        }
        return count;
    }
};

TEST_F(SdkModeTest, ApplyWritesTheDeviceAndTellsTheMainWindow) {
    int emulated;
    CUpgradeDevice* device = OnlineCamera("127.0.0.41", &emulated);
    ASSERT_EQ(device->Online(), 1);
    bool openWhenTold = false;
    const UINT result = RunModalScript(
        CLASS_NAME, [&] { return OpenNetworkConfigFor(&m_owner, device); },
        [&](CWindowWnd* window) {
            CNetWorkConfigWnd& dialog = AsDialog(window);
            ASSERT_TRUE(WaitFor([&] { return !dialog.IsExchanging(); }, std::chrono::seconds(5)));
            EXPECT_TRUE(dialog.PaintManager().FindControl("refreshbtn")->IsVisible());
            auto* title = dynamic_cast<CLabelUI*>(dialog.PaintManager().FindControl("title"));
            ASSERT_NE(title, nullptr);
            EXPECT_STRNE(title->GetText().c_str(), CNetWorkConfigWnd::BROADCAST_WARNING);
            EXPECT_EQ(Text(dialog, "ipedit"), "127.0.0.41");
            EXPECT_EQ(Text(dialog, "submaskedit"), "255.0.0.0");
            EXPECT_EQ(Text(dialog, "gatewayedit"), "127.0.0.254");
            EXPECT_EQ(Text(dialog, "dnsserveredit"), "9.9.9.9");
            EXPECT_EQ(Text(dialog, "httpportedit"), "8080");
            EXPECT_EQ(Text(dialog, "dataportedit"),
                      std::to_string(m_lan.Emulator().DataPort(emulated)));
            // Refresh reads the device again over what was typed.
            ReplaceText(Edit(dialog, "gatewayedit"), "127.0.0.1");
            ClickControl(dialog, dialog.PaintManager(), "refreshbtn");
            ASSERT_TRUE(WaitFor([&] { return !dialog.IsExchanging(); }, std::chrono::seconds(5)));
            EXPECT_EQ(Text(dialog, "gatewayedit"), "127.0.0.254");

            ReplaceText(Edit(dialog, "ipedit"), "127.0.0.042");
            ReplaceText(Edit(dialog, "dnsserveredit"), "1.0.0.1");
            ReplaceText(Edit(dialog, "httpportedit"), "8081");
            CControlUI* apply = dialog.PaintManager().FindControl("settingbtn");
            ASSERT_TRUE(WaitFor([&] { return apply->IsEnabled(); }, std::chrono::seconds(3)));
            QPointer<QWidget> dialogWindow = dialog.GetHWND();
            m_owner.m_onMessage = [&](UINT msg, WPARAM, LPARAM, LRESULT&) {
                if (msg == CNetWorkConfigWnd::APPLIED_MESSAGE) {
                    openWhenTold = dialogWindow && IsWindow(dialogWindow);
                }
                return false;
            };
            ClickControl(dialog, dialog.PaintManager(), "settingbtn");
            // The write runs on a worker; the dialog closes once it has ended.
            ASSERT_TRUE(WaitFor([&] { return !dialogWindow || !IsWindow(dialogWindow); },
                                std::chrono::seconds(5)));
        });
    m_owner.m_onMessage = nullptr;
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(Messages(m_owner, CNetWorkConfigWnd::APPLIED_MESSAGE), 1);
    // Sent at once, while the dialog was still there.
    EXPECT_TRUE(openWhenTold);
    EXPECT_EQ(SetCommands(emulated), 1);
    EXPECT_TRUE(m_lan.Emulator().WaitFor(
        emulated,
        [](const lt::devsim::DeviceSnapshot& s) {
            return s.config.ip == "127.0.0.42" && s.config.dns == "1.0.0.1" &&
                   s.config.httpPort == 8081;
        },
        lt::testing::WAIT_LIMIT));
    EXPECT_EQ(FieldText(device->RecordCopy().ip), "127.0.0.42");
    // The status thread follows the device to its new address.
    EXPECT_TRUE(lt::testing::WaitUntil([&] { return device->Online() == 1; },
                                       lt::testing::WAIT_LIMIT));
}

TEST_F(SdkModeTest, ADeviceGoneOfflineTakesNothingAndCancelChangesNothing) {
    int emulated;
    CUpgradeDevice* device = OnlineCamera("127.0.0.43", &emulated);
    const UINT result = RunModalScript(
        CLASS_NAME, [&] { return OpenQuickly(&m_owner, device); },
        [&](CWindowWnd* window) {
            CNetWorkConfigWnd& dialog = AsDialog(window);
            ASSERT_TRUE(WaitFor([&] { return !dialog.IsExchanging(); }, std::chrono::seconds(5)));
            ReplaceText(Edit(dialog, "ipedit"), "127.0.0.44");
            // The device drops off and refuses to come back.
            lt::devsim::Faults faults;
            faults.rejectCredentials = true;
            m_lan.Emulator().SetFaults(emulated, faults);
            m_lan.Emulator().DropConnections(emulated);
            ASSERT_TRUE(
                WaitFor([&] { return device->Online() == 0; }, lt::testing::WAIT_LIMIT));
            CControlUI* apply = dialog.PaintManager().FindControl("settingbtn");
            ASSERT_TRUE(WaitFor([&] { return apply->IsEnabled(); }, std::chrono::seconds(3)));
            ClickControl(dialog, dialog.PaintManager(), "settingbtn");
            Drain();
            for (const char* name : {"ipedit", "submaskedit", "gatewayedit", "dnsserveredit",
                                     "dataportedit", "httpportedit"}) {
                EXPECT_EQ(Edit(dialog, name)->GetBorderColor(), 0x004DA333u) << name;
            }
            ASSERT_TRUE(IsWindow(dialog.GetHWND()));
            ClickControl(dialog, dialog.PaintManager(), "cancelbtn");
        });
    EXPECT_EQ(result, 2u);
    EXPECT_EQ(Messages(m_owner, CNetWorkConfigWnd::APPLIED_MESSAGE), 0);
    EXPECT_EQ(SetCommands(emulated), 0);
    EXPECT_EQ(m_lan.Emulator().Snapshot(emulated).config.ip, "127.0.0.43");
    // Nothing opens for a device that is not logged in.
    EXPECT_EQ(OpenNetworkConfigFor(&m_owner, device), 0u);
    EXPECT_EQ(OpenNetworkConfigFor(&m_owner, static_cast<CUpgradeDevice*>(nullptr)), 0u);
}

// A device that stops answering: the dialog says what it waits for, takes
// input meanwhile, and says when the read or the write came to nothing.
TEST_F(SdkModeTest, ASilentDeviceKeepsTheDialogUsableAndItsFailuresShow) {
    int emulated;
    lt::devsim::DeviceConfig config = lt::testing::DeviceAt("127.0.0.45", DEV_TYPE_DVR);
    CUpgradeDevice* device = ConnectOnline(config, &emulated);
    ASSERT_EQ(device->Online(), 1);
    lt::devsim::Faults silent;
    silent.stopAnswering = true;
    m_lan.Emulator().SetFaults(emulated, silent);
    std::vector<WPARAM> applying;
    m_owner.m_onMessage = [&](UINT msg, WPARAM wParam, LPARAM, LRESULT&) {
        if (msg == CNetWorkConfigWnd::APPLYING_MESSAGE) {
            applying.push_back(wParam);
        }
        return false;
    };
    const UINT result = RunModalScript(
        CLASS_NAME, [&] { return OpenQuickly(&m_owner, device); },
        [&](CWindowWnd* window) {
            CNetWorkConfigWnd& dialog = AsDialog(window);
            CControlUI* apply = dialog.PaintManager().FindControl("settingbtn");
            CControlUI* refresh = dialog.PaintManager().FindControl("refreshbtn");
            CControlUI* cancel = dialog.PaintManager().FindControl("cancelbtn");
            // The read on open waits; what it brings would overwrite typing,
            // so the edits wait too, and only cancel stays.
            EXPECT_EQ(Text(dialog, "title"), CNetWorkConfigWnd::READING_TEXT);
            EXPECT_FALSE(apply->IsEnabled());
            EXPECT_FALSE(refresh->IsEnabled());
            EXPECT_FALSE(Edit(dialog, "ipedit")->IsEnabled());
            EXPECT_TRUE(cancel->IsEnabled());

            ASSERT_TRUE(WaitFor([&] { return !dialog.IsExchanging(); }, std::chrono::seconds(10)));
            EXPECT_EQ(Text(dialog, "title"), CNetWorkConfigWnd::READ_FAILED_TEXT);
            EXPECT_EQ(dialog.m_params, nullptr);
            EXPECT_TRUE(refresh->IsEnabled());
            ReplaceText(Edit(dialog, "ipedit"), "127.0.0.46");
            EXPECT_EQ(Text(dialog, "ipedit"), "127.0.0.46");
            Drain();
            EXPECT_FALSE(apply->IsEnabled()) << "nothing read, nothing to apply";

            // It answers again: a refresh reads it.
            m_lan.Emulator().SetFaults(emulated, lt::devsim::Faults{});
            ClickControl(dialog, dialog.PaintManager(), "refreshbtn");
            ASSERT_TRUE(WaitFor([&] { return !dialog.IsExchanging(); }, std::chrono::seconds(10)));
            EXPECT_EQ(Text(dialog, "ipedit"), "127.0.0.45");
            EXPECT_STRNE(Text(dialog, "title").c_str(), CNetWorkConfigWnd::READ_FAILED_TEXT);

            // Silent again for the write, which waits with every button off.
            m_lan.Emulator().SetFaults(emulated, silent);
            ReplaceText(Edit(dialog, "ipedit"), "127.0.0.47");
            ASSERT_TRUE(WaitFor([&] { return apply->IsEnabled(); }, std::chrono::seconds(3)));
            ClickControl(dialog, dialog.PaintManager(), "settingbtn");
            EXPECT_EQ(Text(dialog, "title"), CNetWorkConfigWnd::APPLYING_TEXT);
            for (CControlUI* button : {apply, refresh, cancel}) {
                EXPECT_FALSE(button->IsEnabled()) << button->GetName();
            }
            EXPECT_EQ(applying, std::vector<WPARAM>{1});
            ASSERT_TRUE(WaitFor([&] { return !dialog.IsExchanging(); }, std::chrono::seconds(10)));
            ASSERT_TRUE(IsWindow(dialog.GetHWND())) << "a write that failed keeps the dialog";
            EXPECT_EQ(Text(dialog, "title"), CNetWorkConfigWnd::APPLY_FAILED_TEXT);
            EXPECT_TRUE(cancel->IsEnabled());
            ClickControl(dialog, dialog.PaintManager(), "cancelbtn");
        });
    m_owner.m_onMessage = nullptr;
    EXPECT_EQ(result, 2u);
    EXPECT_EQ(applying, (std::vector<WPARAM>{1, 0}));
    EXPECT_EQ(Messages(m_owner, CNetWorkConfigWnd::APPLIED_MESSAGE), 0);
    EXPECT_EQ(FieldText(device->RecordCopy().ip), "127.0.0.45");
    EXPECT_EQ(device->Online(), 1);
}

// A dialog closed while its read still waits drops the read's result.
TEST_F(SdkModeTest, CancelDuringTheReadClosesAtOnce) {
    int emulated;
    CUpgradeDevice* device = OnlineCamera("127.0.0.48", &emulated);
    lt::devsim::Faults silent;
    // Makes the first read hang, so that it cannot end before the script clicks cancel.
    silent.stopAnswering = true;
    m_lan.Emulator().SetFaults(emulated, silent);
    const UINT result = RunModalScript(
        CLASS_NAME, [&] { return OpenQuickly(&m_owner, device); },
        [&](CWindowWnd* window) {
            CNetWorkConfigWnd& dialog = AsDialog(window);
            // Without a read in progress the click would be a plain cancel, and the test would
            // prove nothing.
            ASSERT_TRUE(dialog.IsExchanging());
            ClickControl(dialog, dialog.PaintManager(), "cancelbtn");
        });
    EXPECT_EQ(result, 2u);
    // The worker outlives the dialog and may still be using the device, so it has to end before
    // the fixture is torn down. Drain then gives whatever it posted a turn while no dialog is left
    // to take it.
    EXPECT_TRUE(WaitForBackgroundWork(std::chrono::seconds(10)));
    Drain();
}

}  // namespace
}  // namespace lt::ui::testing
