// The device information dialog: what it shows, what it locks, what OK
// stores back into the device and what cancel leaves alone.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include <cstring>
#include <string>

#include "device/tests/device_internals.h"
#include "device/tests/lan_test.h"
#include "device/upgrade_device.h"
#include "toolkit/edit.h"
#include "ui/device_local_info_wnd.h"
#include "ui/tests/dialog_test_support.h"

using lt::discovery::FieldText;
using lt::discovery::SetFieldText;

namespace lt::ui::testing {
namespace {

constexpr const char* CLASS_NAME = "device_local_info_wnd";

// The nine edits of the dialog by name. The lock test walks this list, and IsEditable picks out
// the three that may be open.
const char* const EDITS[] = {"devtypeedit",  "ipedit",       "macedit",
                             "dataportedit", "httpportedit", "useredit",
                             "pwdedit",      "deviceidedit", "versionedit"};

// Names the three fields that open while the device is offline. It knows nothing of the online
// state, in which these are locked too, so a caller has to combine both.
bool IsEditable(const char* name) {
    return std::strcmp(name, "dataportedit") == 0 || std::strcmp(name, "useredit") == 0 ||
           std::strcmp(name, "pwdedit") == 0;
}

// A connection object without a status thread.
std::unique_ptr<CUpgradeDevice> MakeDevice(uint32_t kind, bool online) {
    auto device = std::make_unique<CUpgradeDevice>();
    DeviceRecord r{};
    r.devType = kind;
    r.dataPort = 9000;
    r.httpPort = 8080;
    SetFieldText(r.ip, "192.168.1.64");
    SetFieldText(r.mac, "00:11:22:33:44:55");
    SetFieldText(r.deviceId, "DEV-0042");
    SetFieldText(r.version, "V2.3.1 build 2024");
    device->SetRecord(r);
    device->SetCredentials("admin", "secret");
    lt::testing::CDeviceInternals::SetOnline(*device, online ? 1 : 0);
    return device;
}

class DeviceInfoTest : public WithOwner<::testing::Test> {
protected:
    // Opens the dialog for the device; `script` drives it.
    UINT Run(CUpgradeDevice* device, const std::function<void(CDeviceLocalInfoWnd&)>& script) {
        // Runs the dialog until the script has closed it and gives back its result, which the
        // tests expect to be 1 for OK and 2 for cancel.
        return RunModalScript(
            CLASS_NAME, [&] { return OpenDeviceInfoFor(&m_owner, device); },
            [&](CWindowWnd* window) {
                auto* dialog = dynamic_cast<CDeviceLocalInfoWnd*>(window);
                ASSERT_NE(dialog, nullptr);
                script(*dialog);
            });
    }
};

// Returns a marker text for a control that is not there, so a comparison fails readably and no
// null pointer is followed.
std::string Text(CDeviceLocalInfoWnd& dialog, const char* name) {
    CControlUI* control = dialog.PaintManager().FindControl(name);
    return control != nullptr ? std::string(control->GetText()) : "<missing>";
}

TEST_F(DeviceInfoTest, ShowsTheDeviceAndLocksWhatCannotChange) {
    struct Case {
        const char* name;
        uint32_t kind;
        bool online;
        const char* kindText;
    } cases[] = {
        {"online IPC: all nine locked", DEV_TYPE_IPC, true, "IPC"},
        {"offline NVR: port and login open", DEV_TYPE_NVR, false, "NVR"},
        {"offline DVR", DEV_TYPE_DVR, false, "DVR"},
        {"unknown kind", 0x48510009, true, "Unknown Device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto device = MakeDevice(c.kind, c.online);
        device->SetDataPort(0xFFFFFFFF);  // shown as signed decimal
        const UINT result = Run(device.get(), [&](CDeviceLocalInfoWnd& dialog) {
            EXPECT_STREQ(dialog.WindowClassName(), CLASS_NAME);
            for (const char* name : EDITS) {
                SCOPED_TRACE(name);
                CControlUI* edit = dialog.PaintManager().FindControl(name);
                ASSERT_NE(edit, nullptr);
                EXPECT_EQ(edit->IsEnabled(), !c.online && IsEditable(name));
            }
            EXPECT_EQ(Text(dialog, "devtypeedit"), c.kindText);
            EXPECT_EQ(Text(dialog, "ipedit"), "192.168.1.64");
            EXPECT_EQ(Text(dialog, "macedit"), "00:11:22:33:44:55");
            EXPECT_EQ(Text(dialog, "dataportedit"), "-1");
            EXPECT_EQ(Text(dialog, "httpportedit"), "8080");
            EXPECT_EQ(Text(dialog, "useredit"), "admin");
            EXPECT_EQ(Text(dialog, "pwdedit"), "secret");
            EXPECT_EQ(Text(dialog, "deviceidedit"), "DEV-0042");
            EXPECT_EQ(Text(dialog, "versionedit"), "V2.3.1 build 2024");
            auto* pwd = dynamic_cast<CEditUI*>(dialog.PaintManager().FindControl("pwdedit"));
            ASSERT_NE(pwd, nullptr);
            EXPECT_TRUE(pwd->IsPasswordMode());
            ClickControl(dialog, dialog.PaintManager(), "cancelbtn");
        });
        EXPECT_EQ(result, 2u);
    }
}

TEST_F(DeviceInfoTest, OkStoresTheEditedLoginOfAnOfflineDevice) {
    struct Case {
        const char* name;
        const char* portText;
        uint32_t port;
    } cases[] = {
        {"a number", "8123", 8123},
        {"empty: 0", "", 0},
        {"the highest port", "65535", 65535},
    };
    const std::string longName = "abcdefghijklmnopqrstuvwxyz1234";  // 30
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto device = MakeDevice(DEV_TYPE_IPC, false);
        const UINT result = Run(device.get(), [&](CDeviceLocalInfoWnd& dialog) {
            CPaintManagerUI& pm = dialog.PaintManager();
            ReplaceText(pm.FindControl("dataportedit"), QString::fromUtf8(c.portText));
            ReplaceText(pm.FindControl("useredit"), QString::fromStdString(longName));
            ReplaceText(pm.FindControl("pwdedit"), "n3w-pass");
            ClickControl(dialog, pm, "okbtn");
        });
        EXPECT_EQ(result, 1u);
        const DeviceRecord record = device->RecordCopy();
        EXPECT_EQ(record.dataPort, c.port);
        EXPECT_EQ(device->UserName(), longName.substr(0, 23));
        EXPECT_EQ(device->Password(), "n3w-pass");
        EXPECT_EQ(FieldText(record.ip), "192.168.1.64");
    }
}

// A changed port that the manual add would refuse is refused here too:
// the dialog stays open with the port's border red, and the device keeps
// its port (70000 was stored and logged in on 4464).
TEST_F(DeviceInfoTest, OkRefusesAPortTheManualAddRefuses) {
    for (const char* text : {"70000", "8123abc", "0", " +77", "abc", "-1"}) {
        SCOPED_TRACE(text);
        auto device = MakeDevice(DEV_TYPE_IPC, false);
        bool stayedOpen = false;
        DWORD border = 0;
        const UINT result = Run(device.get(), [&](CDeviceLocalInfoWnd& dialog) {
            CPaintManagerUI& pm = dialog.PaintManager();
            ReplaceText(pm.FindControl("dataportedit"), QString::fromUtf8(text));
            ReplaceText(pm.FindControl("useredit"), "other");
            QPointer<QWidget> window = dialog.GetHWND();
            ClickControl(dialog, pm, "okbtn");
            Drain();
            // A dialog that closed has gone with its controls.
            stayedOpen = window && IsWindow(window) && window->isVisible();
            if (stayedOpen) {
                border = dynamic_cast<CEditUI*>(pm.FindControl("dataportedit"))->GetBorderColor();
                ClickControl(dialog, pm, "cancelbtn");
            }
        });
        EXPECT_TRUE(stayedOpen);
        EXPECT_EQ(border, 0xFFFF0000u);
        EXPECT_EQ(result, 2u);
        EXPECT_EQ(device->RecordCopy().dataPort, 9000u);
        EXPECT_EQ(device->UserName(), "admin");
    }
    // A port shown as read is taken as it is, whatever it is.
    auto device = MakeDevice(DEV_TYPE_IPC, false);
    device->SetDataPort(0xFFFFFFFF);
    const UINT result = Run(device.get(), [&](CDeviceLocalInfoWnd& dialog) {
        ReplaceText(dialog.PaintManager().FindControl("useredit"), "other");
        ClickControl(dialog, dialog.PaintManager(), "okbtn");
    });
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(device->RecordCopy().dataPort, 0xFFFFFFFFu);
    EXPECT_EQ(device->UserName(), "other");
}

TEST_F(DeviceInfoTest, OkOnAnOnlineDeviceAndCancelChangeNothing) {
    struct Case {
        const char* name;
        bool online;
        const char* button;
        UINT result;
    } cases[] = {
        {"online, OK", true, "okbtn", 1},
        {"offline, edits then cancel", false, "cancelbtn", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto device = MakeDevice(DEV_TYPE_DVR, c.online);
        const DeviceRecord before = device->RecordCopy();
        const UINT result = Run(device.get(), [&](CDeviceLocalInfoWnd& dialog) {
            CPaintManagerUI& pm = dialog.PaintManager();
            if (!c.online) {
                ReplaceText(pm.FindControl("dataportedit"), "1");
                ReplaceText(pm.FindControl("useredit"), "other");
            }
            ClickControl(dialog, pm, c.button);
        });
        EXPECT_EQ(result, c.result);
        const DeviceRecord after = device->RecordCopy();
        EXPECT_EQ(std::memcmp(&before, &after, sizeof(before)), 0);
        EXPECT_EQ(device->UserName(), "admin");
        EXPECT_EQ(device->Password(), "secret");
    }
    EXPECT_EQ(OpenDeviceInfoFor(&m_owner, nullptr), 0u);
}

// Against an emulated device: a wrong data port keeps the device offline;
// the port corrected in the dialog is the one the next login uses.
using DeviceInfoLanTest = WithOwner<lt::testing::LanTest>;

TEST_F(DeviceInfoLanTest, TheCorrectedPortLogsTheDeviceIn) {
    const int emulated = m_lan.Add(lt::testing::DeviceAt("127.0.0.31"));
    ASSERT_GE(emulated, 0);
    DeviceRecord record = m_lan.SearchRecord(emulated);
    // Kept before the record is given the wrong port, to be typed in later as the correction.
    const uint32_t rightPort = record.dataPort;
    record.dataPort = 1;  // nothing listens there
    CUpgradeDevice* device = Connect(record);

    const UINT result = RunModalScript(
        CLASS_NAME, [&] { return OpenDeviceInfoFor(&m_owner, device); },
        [&](CWindowWnd* window) {
            auto* dialog = dynamic_cast<CDeviceLocalInfoWnd*>(window);
            ASSERT_NE(dialog, nullptr);
            CPaintManagerUI& pm = dialog->PaintManager();
            // The field is open only while the device is offline, which the wrong port brings
            // about.
            ASSERT_TRUE(pm.FindControl("dataportedit")->IsEnabled());
            ReplaceText(pm.FindControl("dataportedit"), QString::number(rightPort));
            ClickControl(*dialog, pm, "okbtn");
        });
    EXPECT_EQ(result, 1u);
    // The login is not part of the dialog's result, so the test waits for it, up to a limit.
    EXPECT_TRUE(m_listener.WaitForStatus(device, {1}, lt::testing::WAIT_LIMIT));
    EXPECT_EQ(m_lan.Sessions(emulated), 1);
}

TEST_F(DeviceInfoTest, ReturnIsOkAndEscapeIsCancelInAnEditOrOnTheWindow) {
    struct Case {
        const char* name;
        Qt::Key key;
        bool inEdit;
        UINT result;
        const char* user;  // the login name afterwards
    } cases[] = {
        {"Return in an edit", Qt::Key_Return, true, 1, "typed"},
        {"Enter on the window", Qt::Key_Enter, false, 1, "typed"},
        {"Escape in an edit", Qt::Key_Escape, true, 2, "admin"},
        {"Escape on the window", Qt::Key_Escape, false, 2, "admin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto device = MakeDevice(DEV_TYPE_DVR, false);
        const UINT result = Run(device.get(), [&](CDeviceLocalInfoWnd& dialog) {
            auto* user = dynamic_cast<CEditUI*>(dialog.PaintManager().FindControl("useredit"));
            ASSERT_NE(user, nullptr);
            ReplaceText(user, "typed");
            QWidget* target = c.inEdit ? static_cast<QWidget*>(user->NativeEdit())
                                       : dialog.GetHWND();
            PressKey(target, c.key);
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(device->UserName(), c.user);
    }
}

// Tab skips the locked fields: it goes through what can be typed into,
// row by row, and the two buttons; Return on the focused Cancel cancels.
TEST_F(DeviceInfoTest, TabVisitsTheEditableFieldsAndTheButtonsInReadingOrder) {
    auto device = MakeDevice(DEV_TYPE_DVR, false);
    std::vector<std::string> walk;
    std::vector<std::string> back;
    const UINT result = Run(device.get(), [&](CDeviceLocalInfoWnd& dialog) {
        auto* user = dynamic_cast<CEditUI*>(dialog.PaintManager().FindControl("useredit"));
        ASSERT_NE(user, nullptr);
        ReplaceText(user, "typed");
        user->NativeEdit()->setFocus(Qt::MouseFocusReason);
        walk = TabWalk(dialog.GetHWND(), dialog.PaintManager(), 5);
        back = TabWalk(dialog.GetHWND(), dialog.PaintManager(), 3, true);
        (void)TabWalk(dialog.GetHWND(), dialog.PaintManager(), 1);
        ASSERT_EQ(dialog.PaintManager().GetFocus()->GetName(), "cancelbtn");
        PressKeyIn(dialog.GetHWND(), Qt::Key_Return);
    });
    EXPECT_EQ(walk, (std::vector<std::string>{"pwdedit", "okbtn", "cancelbtn", "dataportedit",
                                              "useredit"}));
    EXPECT_EQ(back, (std::vector<std::string>{"dataportedit", "cancelbtn", "okbtn"}));
    EXPECT_EQ(result, 2u);
    EXPECT_EQ(device->UserName(), "admin");
}

}  // namespace
}  // namespace lt::ui::testing
