// Firmware batches of ONVIF cameras in the real main window: emulated
// cameras found by the search and added with the login dialog, reached by
// the program's own ONVIF protocol; the file for each model confirmed in
// its dialog with the mouse; the rows, the log and the report afterwards.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/list_views.h"
#include "app/model_confirm_wnd.h"
#include "app/tests/app_fixture.h"
#include "app/tests/window_probe.h"
#include "device/upgrade_device.h"
#include "devsim/firmware_image.h"
#include "jobs/device_protocols.h"
#include "onvifdevice/onvif_protocol.h"
#include "platform/module_directory.h"
#include "site/activity_log.h"
#include "toolkit/dialogs.h"
#include "toolkit/tests/key_presses.h"
#include "toolkit/tests/mouse_click.h"
#include "ui/list_rows.h"
#include "ui/menu_wnd.h"

namespace lt::apptest {
namespace {

namespace fs = std::filesystem;
using lt::toolkit::testing::MouseClickIn;

constexpr const char* OLD_VERSION = "V1.0.0";

// The values of a model's group as the dialog shows them: which row, and
// what the test does there.
struct ModelChoice {
    std::string model;  // "maker model", as the row names it
    std::string file;   // chosen with the row's button; empty: the one offered
    bool confirm = false;
};

class OnvifUpgradeWindow : public MainWindowTest {
protected:
    void SetUp() override {
        // A window that goes abandons the logins of the protocol it used:
        // each test has its own, which outlives the window.
        m_onvif = std::make_unique<lt::onvifdevice::COnvifProtocol>();
        SetOnvifProtocolForTests(m_onvif.get());
        SetMessageBoxHook([this](HWND, const CDuiString& text, const CDuiString&, UINT) {
            m_messages.emplace_back(text.GetData());
            return IDOK;
        });
        MainWindowTest::SetUp();
        fs::remove_all(lt::ModuleDirectory() + "/TMP");
        fs::create_directories(lt::ModuleDirectory() + "/TMP");
        m_files = fs::path(lt::ModuleDirectory()) / "onvif-upgrade-window-test.files";
        fs::remove_all(m_files);
        fs::create_directories(m_files);
    }
    void TearDown() override {
        MainWindowTest::TearDown();
        SetOnvifProtocolForTests(nullptr);
        SetMessageBoxHook(nullptr);
        SetOpenFileDialogHook(nullptr);
        fs::remove_all(m_files);
        fs::remove_all(lt::ModuleDirectory() + "/TMP");
    }

    // An image that names `version`, for `kind` (0: no kind tag, as an
    // ONVIF camera's image).
    std::string Image(const std::string& name, const std::string& version, uint32_t kind = 0) {
        const std::vector<uint8_t> bytes = lt::devsim::BuildFirmware(kind, version, 256 << 10);
        const fs::path path = m_files / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }

    // An emulated ONVIF camera of `maker` `model` at `ip`; its index.
    int AddCamera(const char* ip, const char* maker, const char* model,
                  lt::devsim::Faults faults = {}, const char* password = "") {
        lt::devsim::DeviceConfig camera = lt::testing::DeviceAt(ip, DEV_TYPE_IPC);
        camera.protocols = lt::devsim::Protocols::Onvif;
        camera.httpPort = 8080;
        camera.version = OLD_VERSION;
        camera.onvif.manufacturer = maker;
        camera.onvif.hardware = model;
        camera.faults = faults;
        camera.password = password;
        // Away long enough for its absence to be seen, as a real restart is.
        camera.rebootMs = 600;
        const int index = m_lan.Add(camera);
        EXPECT_GE(index, 0);
        m_cameraAt[ip] = index;
        return index;
    }

    // Finds the cameras added so far, ticks them all and adds them with the
    // default login, then waits until each is online with its model known,
    // but for those at `refusing`, whose login is another.
    void ListTheCameras(const std::vector<std::string>& refusing = {}) {
        PointSearchesAtTheLan();
        SearchAndWait();
        ASSERT_EQ(SearchList()->GetCount(), static_cast<int>(m_cameraAt.size()));
        for (int row = 0; row < SearchList()->GetCount(); ++row) {
            ClickTickBox(SearchList(), row);
        }
        AddTickedWithLogin("");
        for (const auto& [ip, index] : m_cameraAt) {
            const int row = DeviceRow(ip.c_str());
            ASSERT_GE(row, 0) << ip;
            if (std::find(refusing.begin(), refusing.end(), ip) != refusing.end()) {
                continue;
            }
            ASSERT_TRUE(WaitForStatus(row, "Online")) << ip;
            // The login told the MAC, and with it the model.
            ASSERT_TRUE(WaitFor([&] { return !Cell(DeviceList(), row, DEVICE_MAC_COLUMN).empty(); }))
                << ip;
        }
    }

    void TickDeviceRows(std::initializer_list<const char*> ips) {
        for (const char* ip : ips) {
            if (!RowTicked(DeviceList(), DeviceRow(ip))) {
                ClickTickBox(DeviceList(), DeviceRow(ip));
            }
        }
    }

    int DeviceRow(const char* ip) {
        for (int row = 0; row < DeviceList()->GetCount(); ++row) {
            if (Cell(DeviceList(), row, DEVICE_IP_COLUMN) == ip) {
                return row;
            }
        }
        return -1;
    }
    std::string Progress(const char* ip) { return Cell(DeviceList(), DeviceRow(ip), DEVICE_PROGRESS_COLUMN); }
    std::string ProgressTip(const char* ip) {
        return CellTip(DeviceList(), DeviceRow(ip), DEVICE_PROGRESS_COLUMN);
    }
    bool Settled(const char* ip) {
        const std::string shown = Progress(ip);
        return shown == "Upgrade Success." || shown == "Upgrade Failed." ||
               shown.rfind("Not started", 0) == 0;
    }

    // What the dialog showed when it opened.
    struct Shown {
        std::vector<std::string> models;  // the tick boxes' texts
        std::vector<std::string> files;   // the file labels
        std::vector<bool> ticked;
        bool okAtFirst = true;
        std::string unknown;
        std::string native;
        // The hint and OK after each step of `choices`.
        std::vector<std::string> hints;
        std::vector<bool> oks;
    };

    // Watches for the dialog: the rows of `choices` get their file through
    // their button and their tick with the mouse, in order; then Return.
    std::unique_ptr<ModalWatch> AnswerModels(std::vector<ModelChoice> choices, Shown& shown) {
        return std::make_unique<ModalWatch>("model_confirm_wnd", [this, choices, &shown](CWindowWnd* window) {
            auto* dialog = dynamic_cast<CModelConfirmWnd*>(window);
            ASSERT_NE(dialog, nullptr);
            CPaintManagerUI& pm = dialog->PaintManager();
            pm.UpdateLayout();
            for (size_t i = 0; dialog->ConfirmBox(i) != nullptr; ++i) {
                shown.models.emplace_back(dialog->ConfirmBox(i)->GetText());
                shown.files.emplace_back(dialog->FileLabel(i)->GetText());
                shown.ticked.push_back(dialog->ConfirmBox(i)->GetCheck());
            }
            shown.okAtFirst = pm.FindControl("okbtn")->IsEnabled();
            shown.unknown = pm.FindControl("unknownlbl")->IsVisible()
                                ? std::string(pm.FindControl("unknownlbl")->GetText())
                                : "";
            shown.native = pm.FindControl("nativelbl")->IsVisible()
                               ? std::string(pm.FindControl("nativelbl")->GetText())
                               : "";
            for (const ModelChoice& choice : choices) {
                size_t row = 0;
                while (dialog->ConfirmBox(row) != nullptr &&
                       std::string(dialog->ConfirmBox(row)->GetText()).rfind(choice.model + " \u00B7", 0) != 0) {
                    ++row;
                }
                ASSERT_NE(dialog->ConfirmBox(row), nullptr) << choice.model;
                if (!choice.file.empty()) {
                    SetOpenFileDialogHook([file = choice.file](HWND, const CDuiString&, CDuiString& path) {
                        path = file.c_str();
                        return true;
                    });
                    MouseClickIn(dialog->GetHWND(), dialog->ChooseButton(row)->GetPos());
                    SetOpenFileDialogHook(nullptr);
                }
                if (choice.confirm) {
                    MouseClickIn(dialog->GetHWND(), dialog->ConfirmBox(row)->GetPos());
                    EXPECT_TRUE(dialog->ConfirmBox(row)->GetCheck()) << choice.model;
                }
                shown.hints.emplace_back(pm.FindControl("hintlbl")->GetText());
                shown.oks.push_back(pm.FindControl("okbtn")->IsEnabled());
            }
            lt::toolkit::testing::PressKeyIn(dialog->GetHWND(), Qt::Key_Return);
        });
    }

    std::string Version(const char* ip) {
        return m_lan.Emulator().Snapshot(m_cameraAt.at(ip)).config.version;
    }
    bool AskedToUpgrade(int index) {
        for (const std::string& operation : m_lan.Emulator().Operations(index)) {
            if (operation.find("StartFirmwareUpgrade") != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    // The log's last upgrade result of the device at `ip`.
    std::string LoggedResult(const char* ip) {
        std::string detail;
        for (const lt::site::LogEntry& entry : WindowProbe::SiteLog(Window())) {
            if (entry.device == ip && entry.action == lt::site::log_action::UPGRADE_FINISHED) {
                detail = entry.detail.toStdString();
            }
        }
        return detail;
    }
    // The result of the device at `ip`, pointing into `report`.
    const lt::report::DeviceResult* Reported(const lt::report::BatchReport& report,
                                             const char* ip) {
        for (const lt::report::DeviceResult& device : report.devices) {
            if (device.address == ip) {
                return &device;
            }
        }
        return nullptr;
    }

    std::unique_ptr<lt::onvifdevice::COnvifProtocol> m_onvif;
    std::map<std::string, int> m_cameraAt;
    std::vector<std::string> m_messages;
    fs::path m_files;
};

TEST(ModelChoice, ConfirmedModelsNeedAFileOfTheirOwn) {
    const auto group = [](const char* model, const char* file, bool confirmed) {
        ModelGroup g;
        g.manufacturer = "Maker";
        g.model = model;
        g.count = 1;
        g.file = file;
        g.confirmed = confirmed;
        return g;
    };
    const struct {
        const char* name;
        std::vector<ModelGroup> groups;
        bool native;
        std::string problem;
    } cases[] = {
        {"nothing ticked", {group("A", "/a.bin", false)}, false,
         "Tick a model to upgrade its cameras."},
        {"nothing ticked beside native devices", {group("A", "/a.bin", false)}, true, ""},
        {"ticked without a file", {group("A", "", true)}, false, "Choose a file for Maker A."},
        {"one file for two models",
         {group("A", "/x/a.bin", true), group("B", "/x/../x/a.bin", true)}, false,
         "One file goes to one model: Maker A and Maker B have the same file."},
        {"the same file, one of them left out",
         {group("A", "/a.bin", true), group("B", "/a.bin", false)}, false, ""},
        {"a file each", {group("A", "/a.bin", true), group("B", "/b.bin", true)}, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ModelChoiceProblem(c.groups, c.native), c.problem);
    }
}

// Cameras of three models are ticked and the window's file is an image
// with no kind tag. The dialog offers it for the first model; the user
// confirms it there, gives the second model another file (after trying
// the first one, which a second model may not share) and leaves the third
// model out. The cameras of the two models get their own image and report
// its version afterwards; the third model's camera gets nothing.
TEST_F(OnvifUpgradeWindow, TwoModelsGetAFileEachAndAModelLeftOutGetsNothing) {
    AddCamera("127.0.0.11", "Northgate Optics", "NG-H7");
    AddCamera("127.0.0.12", "Northgate Optics", "NG-H7");
    AddCamera("127.0.0.13", "Trevisk Labs", "TC200");
    const int leftOut = AddCamera("127.0.0.14", "Brightline", "BL-3");
    ListTheCameras();
    TickDeviceRows({"127.0.0.11", "127.0.0.12", "127.0.0.13", "127.0.0.14"});
    const std::string forH7 = Image("ng-h7.bin", "V3.1.0");
    const std::string forTc = Image("tc200.bin", "V4.2.0");

    Shown shown;
    auto watch = AnswerModels({{"Northgate Optics NG-H7", forH7, true},
                               {"Trevisk Labs TC200", forH7, true},
                               {"Trevisk Labs TC200", forTc, true}},
                              shown);
    SetText("pathedit", forH7);
    Click("upgradeallbtn");
    ASSERT_TRUE(WaitFor([&] { return watch->Seen() == 1; }));
    EXPECT_TRUE(m_messages.empty()) << "the window's file has no tag and needs none here";

    // One row per model in the order of the list, none ticked, OK disabled.
    std::vector<std::string> models = shown.models;
    std::sort(models.begin(), models.end());
    EXPECT_EQ(models, (std::vector<std::string>{
                          "Brightline BL-3 \u00B7 1 camera: the file is for this model",
                          "Northgate Optics NG-H7 \u00B7 2 cameras: the file is for this model",
                          "Trevisk Labs TC200 \u00B7 1 camera: the file is for this model"}));
    EXPECT_EQ(std::count(shown.ticked.begin(), shown.ticked.end(), true), 0);
    EXPECT_FALSE(shown.okAtFirst);
    EXPECT_EQ(std::count(shown.files.begin(), shown.files.end(), "ng-h7.bin"), 1);
    EXPECT_EQ(shown.unknown, "");
    EXPECT_EQ(shown.native, "");
    EXPECT_EQ(shown.hints, (std::vector<std::string>{
                               "", "One file goes to one model: Northgate Optics NG-H7 and "
                                   "Trevisk Labs TC200 have the same file.",
                               ""}));
    EXPECT_EQ(shown.oks, (std::vector<bool>{true, false, true}));

    const struct {
        const char* ip;
        const char* progress;
        const char* version;
    } cases[] = {
        {"127.0.0.11", "Upgrade Success.", "V3.1.0"},
        {"127.0.0.12", "Upgrade Success.", "V3.1.0"},
        {"127.0.0.13", "Upgrade Success.", "V4.2.0"},
        {"127.0.0.14", "Not started: model not confirmed", OLD_VERSION},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ip);
        ASSERT_TRUE(WaitFor([&] { return Settled(c.ip); }, std::chrono::seconds(60)))
            << Progress(c.ip);
        EXPECT_EQ(Progress(c.ip), c.progress) << ProgressTip(c.ip);
        EXPECT_EQ(Version(c.ip), c.version);
    }
    EXPECT_FALSE(AskedToUpgrade(leftOut));
    EXPECT_EQ(ProgressTip("127.0.0.14"), "Not started: its model was not confirmed for a file.");
    // The model left out was the user's choice: nothing is offered for a
    // retry.
    ASSERT_TRUE(WaitFor([&] {
        return Text("searchhintlbl").rfind("The upgrade batch has ended.", 0) == 0;
    })) << Text("searchhintlbl");
    EXPECT_FALSE(Find("retryfailedbtn")->IsVisible());

    // The report names each camera's model, serial number and clock offset;
    // the version after comes with the camera's next login.
    for (const auto& c : cases) {
        ASSERT_TRUE(WaitFor([&] {
            // Kept while the result is read: Reported points into it.
            const lt::report::BatchReport now = WindowProbe::BatchReport(Window());
            const lt::report::DeviceResult* device = Reported(now, c.ip);
            return device != nullptr &&
                   (device->outcome != lt::report::Outcome::Succeeded ||
                    device->versionAfter == c.version);
        }, std::chrono::seconds(30))) << c.ip;
    }
    const lt::report::BatchReport report = WindowProbe::BatchReport(Window());
    EXPECT_EQ(report.file.toStdString(), "ng-h7.bin, tc200.bin");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ip);
        const lt::report::DeviceResult* device = Reported(report, c.ip);
        ASSERT_NE(device, nullptr);
        const lt::devsim::DeviceSnapshot camera = m_lan.Emulator().Snapshot(m_cameraAt.at(c.ip));
        EXPECT_EQ(device->model.toStdString(),
                  camera.config.onvif.manufacturer + " " + camera.config.onvif.hardware);
        EXPECT_FALSE(device->serialNumber.isEmpty());
        EXPECT_EQ(device->mac.toStdString(), camera.config.mac);
        EXPECT_EQ(device->versionBefore.toStdString(), OLD_VERSION);
        ASSERT_TRUE(device->clockOffsetBefore.has_value());
        EXPECT_NEAR(*device->clockOffsetBefore, 0.0, 2.0);
    }
    EXPECT_EQ(Reported(report, "127.0.0.14")->outcome, lt::report::Outcome::NotStarted);
    EXPECT_EQ(Reported(report, "127.0.0.14")->reason.toStdString(),
              "its model was not confirmed for a file");
}

// A camera that refused the login has told no model: the confirmation
// says it cannot be confirmed, and the camera gets nothing while the
// other model's cameras upgrade.
TEST_F(OnvifUpgradeWindow, ACameraOfUnknownModelIsNamedAndGetsNothing) {
    AddCamera("127.0.0.41", "Trevisk Labs", "TC100");
    const int refusing = AddCamera("127.0.0.42", "Trevisk Labs", "TC200", {}, "Other#42");
    ListTheCameras({"127.0.0.42"});
    TickDeviceRows({"127.0.0.41", "127.0.0.42"});
    Shown shown;
    auto watch = AnswerModels({{"Trevisk Labs TC100", "", true}}, shown);
    SetText("pathedit", Image("tc100.bin", "V2.5.0"));
    Click("upgradeallbtn");
    ASSERT_TRUE(WaitFor([&] { return watch->Seen() == 1; }));
    EXPECT_EQ(shown.models, (std::vector<std::string>{
                                "Trevisk Labs TC100 \u00B7 1 camera: the file is for this model"}));
    EXPECT_EQ(shown.unknown, "1 camera whose model is not known yet (not logged in) cannot be "
                             "confirmed and get nothing.");
    ASSERT_TRUE(WaitFor([&] { return Settled("127.0.0.41"); }, std::chrono::seconds(60)));
    EXPECT_EQ(Progress("127.0.0.41"), "Upgrade Success.") << ProgressTip("127.0.0.41");
    EXPECT_EQ(Progress("127.0.0.42"), "Not started: offline");
    EXPECT_FALSE(AskedToUpgrade(refusing));
}

// An image the camera takes and then does not install, an upload cut at
// 40 % and a camera that takes images only as an MTOM attachment: each row
// fails, with the reason the protocol found in its tip and in the log.
TEST_F(OnvifUpgradeWindow, ARefusedImageACutUploadAndAnMtomOnlyCameraFailWithTheirReasons) {
    lt::devsim::Faults refuses;
    refuses.onvifRefuseImage = true;
    lt::devsim::Faults cuts;
    cuts.onvifCutUploadAtPercent = 40;
    lt::devsim::Faults mtom;
    mtom.onvifMtomUpgradeOnly = true;
    AddCamera("127.0.0.21", "Trevisk Labs", "TC100", refuses);
    AddCamera("127.0.0.22", "Trevisk Labs", "TC100", cuts);
    AddCamera("127.0.0.23", "Trevisk Labs", "TC100", mtom);
    ListTheCameras();
    TickDeviceRows({"127.0.0.21", "127.0.0.22", "127.0.0.23"});
    Shown shown;
    auto watch = AnswerModels({{"Trevisk Labs TC100", "", true}}, shown);
    SetText("pathedit", Image("tc100.bin", "V2.5.0"));
    Click("upgradeallbtn");
    ASSERT_TRUE(WaitFor([&] { return watch->Seen() == 1; }));

    const struct {
        const char* ip;
        const char* reason;
    } cases[] = {
        {"127.0.0.21", "came back with its old firmware version V1.0.0"},
        // The share it names is of the bytes handed to the connection,
        // which on loopback can be all of them before the cut is seen.
        {"127.0.0.22", "the upload of the image broke off at "},
        {"127.0.0.23", "UpgradeSystemFirmware"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ip);
        ASSERT_TRUE(WaitFor([&] { return Settled(c.ip); }, std::chrono::seconds(60)))
            << Progress(c.ip);
        EXPECT_EQ(Progress(c.ip), "Upgrade Failed.");
        EXPECT_NE(ProgressTip(c.ip).find(c.reason), std::string::npos) << ProgressTip(c.ip);
        EXPECT_NE(LoggedResult(c.ip).find(c.reason), std::string::npos) << LoggedResult(c.ip);
        EXPECT_EQ(Version(c.ip), OLD_VERSION);
        const lt::report::BatchReport report = WindowProbe::BatchReport(Window());
        const lt::report::DeviceResult* device = Reported(report, c.ip);
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->outcome, lt::report::Outcome::Failed);
        EXPECT_NE(device->reason.toStdString().find(c.reason), std::string::npos);
    }
}

// A native camera and an ONVIF camera in one batch. With the camera listed
// the window takes an image without a kind tag; in the batch the window's
// file is the native one and its kind tag is checked against the native device
// alone (a recorder's file is refused with the native text, and no
// confirmation opens); with the right file the confirmation names the
// native device beside the ONVIF model, which gets its own image. Both
// succeed with their own file.
TEST_F(OnvifUpgradeWindow, ANativeAndAnOnvifCameraEachRunWithTheirOwnRule) {
    AddCamera("127.0.0.31", "Northgate Optics", "NG-H7");
    ListTheCameras();
    const int native = ListDevice("127.0.0.32", DEV_TYPE_IPC);
    ASSERT_GE(native, 0);
    ASSERT_TRUE(WaitForStatus(DeviceRow("127.0.0.32"), "Online"));
    TickDeviceRows({"127.0.0.31", "127.0.0.32"});

    // With a camera listed, the file dialog takes an image without a kind
    // tag into the window's path; its model is confirmed at the start.
    const std::string cameraFile = Image("ng-h7.bin", "V3.1.0");
    SetOpenFileDialogHook([&cameraFile](HWND, const CDuiString&, CDuiString& path) {
        path = cameraFile.c_str();
        return true;
    });
    Click("scanbtn");
    SetOpenFileDialogHook(nullptr);
    EXPECT_EQ(Text("pathedit"), cameraFile);
    EXPECT_TRUE(m_messages.empty());

    {
        ModalWatch early("model_confirm_wnd");
        SetText("pathedit", Image("nvr.tar", "V9.0.0", DEV_TYPE_NVR));
        Click("upgradeallbtn");
        EXPECT_EQ(m_messages,
                  (std::vector<std::string>{
                      "NVR upgrade files cannot be upgraded to other types of devices!"}));
        EXPECT_EQ(early.Seen(), 0);
        EXPECT_FALSE(UpgradeRunning());
    }

    const std::string nativeFile = Image("ipc.tar", "V2.0.0", DEV_TYPE_IPC);
    Shown shown;
    auto watch = AnswerModels({{"Northgate Optics NG-H7", cameraFile, true}}, shown);
    SetText("pathedit", nativeFile);
    Click("upgradeallbtn");
    ASSERT_TRUE(WaitFor([&] { return watch->Seen() == 1; }));
    EXPECT_EQ(shown.native, "1 native device gets the window's file, checked by its kind tag.");
    // Offered the window's file first.
    EXPECT_EQ(shown.files, (std::vector<std::string>{"ipc.tar"}));

    for (const char* ip : {"127.0.0.31", "127.0.0.32"}) {
        SCOPED_TRACE(ip);
        ASSERT_TRUE(WaitFor([&] { return Settled(ip); }, std::chrono::seconds(60))) << Progress(ip);
        EXPECT_EQ(Progress(ip), "Upgrade Success.") << ProgressTip(ip);
    }
    EXPECT_EQ(Version("127.0.0.31"), "V3.1.0");
    EXPECT_EQ(m_lan.Emulator().Snapshot(native).config.version, "V2.0.0");
    const lt::report::BatchReport report = WindowProbe::BatchReport(Window());
    EXPECT_EQ(Reported(report, "127.0.0.31")->kind.toStdString(), "IPC");
    EXPECT_EQ(Reported(report, "127.0.0.31")->model.toStdString(), "Northgate Optics NG-H7");
    EXPECT_TRUE(Reported(report, "127.0.0.32")->model.isEmpty());
}

// Retry Failed belongs to firmware batches: a Set Time batch after a
// failed upgrade withdraws it as it begins and never offers it, and the
// window's summary and report are then the clock batch's.
TEST_F(OnvifUpgradeWindow, ASetTimeBatchWithdrawsTheRetryOfAFailedUpgrade) {
    lt::devsim::Faults refuses;
    refuses.onvifRefuseImage = true;
    AddCamera("127.0.0.51", "Trevisk Labs", "TC100", refuses);
    ListTheCameras();
    TickDeviceRows({"127.0.0.51"});
    Shown shown;
    auto watch = AnswerModels({{"Trevisk Labs TC100", "", true}}, shown);
    SetText("pathedit", Image("tc100.bin", "V2.5.0"));
    Click("upgradeallbtn");
    ASSERT_TRUE(WaitFor([&] { return watch->Seen() == 1; }));
    ASSERT_TRUE(
        WaitFor([&] { return Find("retryfailedbtn")->IsVisible(); }, std::chrono::seconds(60)))
        << Progress("127.0.0.51");
    ASSERT_TRUE(WaitForStatus(DeviceRow("127.0.0.51"), "Online"));
    // The failed row stays ticked, which keeps the ended batch on show
    // until Stop leaves it; the retry stays offered.
    Window().PaintManager().UpdateLayout();
    ASSERT_TRUE(Find("stopupgradebtn")->IsVisible());
    MouseClickIn(Window().GetHWND(), Find("stopupgradebtn")->GetPos());
    ASSERT_TRUE(WaitFor([&] { return !Find("stopupgradebtn")->IsVisible(); }));
    ASSERT_TRUE(Find("retryfailedbtn")->IsVisible());

    // Set Time from the row's context menu, the NTP dialog left empty.
    ModalWatch ntp("ntp_server_wnd", [](CWindowWnd* window) {
        lt::toolkit::testing::PressKeyIn(window->GetHWND(), Qt::Key_Return);
    });
    CControlUI* row = DeviceList()->GetItemAt(DeviceRow("127.0.0.51"));
    ASSERT_NE(row, nullptr);
    MouseClickIn(Window().GetHWND(), row->GetPos(), Qt::RightButton);
    CMenuWnd* menu = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        menu = dynamic_cast<CMenuWnd*>(VisibleWindowOf("MenuWnd"));
        return menu != nullptr;
    }));
    CControlUI* entry = menu->PaintManager().FindControl("menu_set_time");
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(WaitFor([&] { return entry->GetPos().bottom > 0; }));
    MouseClickIn(menu->GetHWND(), entry->GetPos(), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return ntp.Seen() == 1; }));
    EXPECT_FALSE(Find("retryfailedbtn")->IsVisible()) << "withdrawn as the batch begins";

    ASSERT_TRUE(WaitFor([&] {
        return Text("searchhintlbl") ==
               "The Set Time batch has ended. 1 succeeded · 0 failed · 0 not started";
    })) << Text("searchhintlbl");
    EXPECT_FALSE(Find("retryfailedbtn")->IsVisible()) << "never offered for a clock batch";
}

}  // namespace
}  // namespace lt::apptest
