/*
 * Drives the main window's firmware upgrade from the choice of a file to the end of a batch,
 * against emulated devices and entries that never answer. The fixture writes firmware files to a
 * folder of its own, lists and ticks devices and presses the window's buttons; the tests then read
 * the row texts, the hint line, the staged files on the disk and the devices' upgrade handles.
 * Hooks answer the message boxes and file dialogs. Start waits just for the staging to end, so a
 * test waits for the transfers and installs itself. ExpectUpgradeMode and ExpectIdle tell the
 * window's two states apart.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/list_views.h"
#include "app/tests/app_fixture.h"
#include "device/staged_path.h"
#include "device/tests/staged_names.h"
#include "device/upgrade_device.h"
#include "devsim/firmware_image.h"
#include "platform/module_directory.h"
#include "toolkit/dialogs.h"
#include "toolkit/tests/mouse_click.h"
#include "ui/background_work.h"

using lt::discovery::FieldText;
using lt::discovery::SetFieldText;

namespace lt::apptest {
namespace {

namespace fs = std::filesystem;

// Compared whole with the text of the box, so its spelling has to match the window's to the
// letter.
constexpr const char* NOT_SUITABLE =
    "This file is not suitable for this software upgrade, please re select!";
// Border colours of an edit field: red after its value was refused, green after it was accepted.
// They are compared whole, including the top byte, which is 0xFF in one and 0 in the other.
constexpr DWORD RED = 0xFFFF0000;
constexpr DWORD GREEN = 0x004DA333;

// One message box as the hook received it. ownedByWindow is true when the box was given the main
// window as its owner.
struct ShownMessage {
    std::string text;
    std::string caption;
    bool ownedByWindow;
};

// Keeps the files a user would choose (m_files) apart from the staging folder, where the window
// puts its copies, so that a test can count the copies without counting its own input.
class UpgradeWindow : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        // Staged beside the test binary, as in the build tree.
        fs::remove_all(lt::ModuleDirectory() + "/TMP");
        // Made anew and empty, so that copies left by a run that never reached its teardown are
        // not counted as this test's.
        fs::create_directories(lt::ModuleDirectory() + "/TMP");
        m_files = fs::path(lt::ModuleDirectory()) / "upgrade-window-test.files";
        fs::remove_all(m_files);
        fs::create_directories(m_files);
        SetMessageBoxHook(
            [this](HWND owner, const CDuiString& text, const CDuiString& caption, UINT) {
                // The answer is read when the box comes up, so a test can change m_answer between
                // two clicks. Boxes pile up in m_messages until a test clears them.
                m_messages.push_back({text, caption, owner == Window().GetHWND()});
                return m_answer;
            });
    }
    void TearDown() override {
        // The window goes before the folders do: some tests end with a batch still running, and
        // its devices may be reading the staged files. The hooks stay until then because closing
        // could still ask something.
        MainWindowTest::TearDown();
        SetMessageBoxHook(nullptr);
        SetOpenFileDialogHook(nullptr);
        fs::remove_all(m_files);
        fs::remove_all(lt::ModuleDirectory() + "/TMP");
    }

    // A sample firmware file for `kind` at `name` below the test's folder.
    std::string Firmware(uint32_t kind, const std::string& name = "fw.v2.tar",
                         uint64_t payload = 64 << 10) {
        // The image carries version V2.0.0, which differs from the V1.0.0 the emulated devices
        // report before an upgrade, so the version column shows whether an install took place. The
        // default payload is 64 << 10, or 65536 bytes.
        std::vector<uint8_t> bytes = lt::devsim::BuildFirmware(kind, "V2.0.0", payload);
        return WriteFile(name, std::string(bytes.begin(), bytes.end()));
    }
    // The name may contain folders, which are created as needed, and an existing file is
    // overwritten. The stream is a temporary that closes at the end of its statement, so the file
    // is complete when its path is returned.
    std::string WriteFile(const std::string& name, const std::string& bytes) {
        const fs::path path = m_files / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }
    // Lists devices of `kind` at 127.0.0.<first>... and waits until they are
    // online; their emulator indexes. `installMs` 0: the emulator's install
    // time.
    std::vector<int> ListOnline(uint32_t kind, int first, int count,
                                lt::devsim::Faults faults = {}, uint32_t installMs = 0) {
        std::vector<int> emulated;
        // Each device is online before the next one is added, which keeps the rows in the order of
        // the addresses. A failed check is recorded but does not end the function, as it has a
        // value to return.
        for (int i = 0; i < count; ++i) {
            lt::devsim::DeviceConfig config =
                lt::testing::DeviceAt("127.0.0." + std::to_string(first + i), kind);
            config.faults = faults;
            if (installMs != 0) {
                config.installMs = installMs;
            }
            const int index = m_lan.Add(config);
            EXPECT_GE(index, 0);
            // The count before the refill is the index that the new row gets.
            const int row = DeviceList()->GetCount();
            EXPECT_TRUE(AddManualDevice(config.ip.c_str(), KindIndex(kind),
                                        m_lan.Emulator().DataPort(index), 80, "admin", "", ""));
            RefillDeviceList();
            EXPECT_TRUE(WaitForStatus(row, "Online"));
            emulated.push_back(index);
        }
        return emulated;
    }
    // Lists a device that never logs in.
    void ListUnreachable(const char* ip, uint32_t kind) {
        // No device is added to the emulator for this entry, so there is nothing to log in to and
        // no status to wait for.
        ASSERT_TRUE(AddManualDevice(ip, KindIndex(kind), 1, 80, "admin", "", ""));
        RefillDeviceList();
    }
    // The position of a kind in the order AddManualDevice takes: 0 for NVR, 1 for DVR and 2 for
    // anything else, which here means IPC.
    static int KindIndex(uint32_t kind) {
        return kind == DEV_TYPE_NVR ? 0 : kind == DEV_TYPE_DVR ? 1 : 2;
    }
    // Sets the boxes in the rows without a press. Tests that need the device itself to remember
    // its tick select the row instead.
    void TickAll() { SetAllRowTicks(DeviceList(), true); }
    // A press on a row's tick box, as the mouse gives it.
    void ClickTickBox(int row) {
        Window().PaintManager().UpdateLayout();
        lt::toolkit::testing::MouseClickIn(Window().GetHWND(),
                                           RowTickBox(DeviceList(), row)->GetPos());
    }
    // A press on a named control, as the mouse gives it.
    void ClickOn(const char* name) {
        Window().PaintManager().UpdateLayout();
        CControlUI* control = Find(name);
        ASSERT_NE(control, nullptr) << name;
        // A press on a hidden or disabled control would do nothing or reach whatever lies there,
        // and a later check would fail for no clear reason. A failed assertion leaves just this
        // helper; the test itself goes on.
        ASSERT_TRUE(control->IsVisible() && control->IsEnabled()) << name;
        lt::toolkit::testing::MouseClickIn(Window().GetHWND(), control->GetPos());
    }
    // Row indexes in rising order, so they can be compared directly with a written list.
    std::vector<int> TickedRows() {
        std::vector<int> rows;
        for (int row = 0; row < DeviceList()->GetCount(); ++row) {
            if (RowTicked(DeviceList(), row)) {
                rows.push_back(row);
            }
        }
        return rows;
    }
    // Starts the batch and waits until every device's file is staged.
    void Start(const std::string& path) {
        SetText("pathedit", path);
        // The rows say Staging… by the time the click returns, so the wait below cannot pass
        // before staging has begun. When the window refuses the start, no row says it and the wait
        // ends at once. On return a device may already have failed, or may still wait its turn.
        Click("upgradeallbtn");
        EXPECT_TRUE(WaitFor([&] { return !AnyRowStaging(); }));
    }
    bool AnyRowStaging() {
        for (int row = 0; row < DeviceList()->GetCount(); ++row) {
            if (Cell(DeviceList(), row, DEVICE_PROGRESS_COLUMN) == "Staging…") {
                return true;
            }
        }
        return false;
    }
    // This program's staged files, by what follows their program's and
    // job's prefix.
    std::vector<std::string> StagedFiles() const {
        // A staged name is a prefix with the program's instance and a job number, followed by a
        // tail such as the address and .tar. The job number differs from one staging to the next,
        // so tests compare tails.
        return lt::testing::OwnStagedTails(StagingFolder());
    }
    static std::string Staged(const std::string& tail) {
        return lt::testing::OwnStagedPath(StagingFolder(), tail);
    }
    bool Enabled(const char* name) { return Find(name)->IsEnabled(); }
    // The commands that upgrade mode disables, in their order.
    std::vector<bool> CommandStates() {
        // Seven named controls come first, then one tick box for each row: with 3 rows the result
        // holds 10 states. The stop button is left out because it does not follow the others; it
        // can be enabled while they are disabled.
        std::vector<bool> states;
        for (const char* name : {"upgradeallbtn", "modifybtn", "assignbtn", "addmanualbtn",
                                 "deleteallbtn", "scanbtn", "devicelistcheckbox"}) {
            states.push_back(Enabled(name));
        }
        for (int row = 0; row < DeviceList()->GetCount(); ++row) {
            states.push_back(RowTickBox(DeviceList(), row)->IsEnabled());
        }
        return states;
    }
    void ExpectIdle() {
        EXPECT_FALSE(UpgradeRunning());
        for (bool enabled : CommandStates()) {
            EXPECT_TRUE(enabled);
        }
        // Both are checked because they are separate properties: a control can be hidden and still
        // enabled.
        EXPECT_FALSE(Enabled("stopupgradebtn"));
        EXPECT_FALSE(Find("stopupgradebtn")->IsVisible());
    }
    // Says nothing of the stop button; tests that care about it check it themselves.
    void ExpectUpgradeMode() {
        EXPECT_TRUE(UpgradeRunning());
        for (bool enabled : CommandStates()) {
            EXPECT_FALSE(enabled);
        }
    }

    fs::path m_files;
    std::vector<ShownMessage> m_messages;
    int m_answer = IDOK;
};

// Choosing a file looks at its first bytes. Digits at the very start are enough, whatever follows
// them, while a single space before them makes the file unsuitable. An empty or missing file and a
// cancelled dialog change nothing and raise no box.
TEST_F(UpgradeWindow, ChoosingAFileAcceptsOnlyOneThatBeginsWithAKindCode) {
    struct Case {
        const char* name;
        std::string path;  // empty: the dialog is cancelled
        bool accepted;
        bool message;
    } cases[] = {
        {"DVR firmware", WriteFile("dvr.tar", "1213267970rest"), true, false},
        {"IPC firmware, no suffix", Firmware(DEV_TYPE_IPC, "ipc"), true, false},
        {"a space before the code", WriteFile("space.tar", " 1213267970"), false, true},
        {"no code at all", WriteFile("text.img", "hello world"), false, true},
        {"empty file", WriteFile("empty.tar", ""), false, false},
        {"missing file", (m_files / "missing.tar").string(), false, false},
        {"cancelled", "", false, false},
    };
    std::vector<std::string> filters;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A refused choice must leave the field alone, which shows as this text still standing
        // there after the click.
        SetText("pathedit", "before");
        m_messages.clear();
        // The hook refers to the current case, so it is set again for each one.
        SetOpenFileDialogHook([&](HWND, const CDuiString& filter, CDuiString& path) {
            filters.push_back(filter);
            path = c.path;
            // Returning false is how the dialog reports that it was cancelled.
            return !c.path.empty();
        });
        Click("scanbtn");
        EXPECT_EQ(Text("pathedit"), c.accepted ? c.path : "before");
        // This has to stop the test on a mismatch, since the first message is read next.
        ASSERT_EQ(m_messages.size(), c.message ? 1u : 0u);
        if (c.message) {
            EXPECT_EQ(m_messages[0].text, NOT_SUITABLE);
            EXPECT_EQ(m_messages[0].caption, "Reminder");
            EXPECT_TRUE(m_messages[0].ownedByWindow);
        }
    }
    // A filter is a row of label and pattern pairs divided by bars and closed by two bars. The
    // comparison is exact, down to the leading space and the uneven spacing.
    ASSERT_FALSE(filters.empty());
    EXPECT_EQ(filters[0],
              " All Files (*.*)|*.*|Upgrade Files(*.tar)|*.tar|Upgrade Files (*.img)|*.img||");
}

// The cases follow the order of the checks, and each one passes the checks before its own. A bad
// path ends the start with a red border and no box; an unsuitable file gets a green border and a
// box; then come the missing ticks and the kinds. The devices need not be online, as every case is
// refused before anything starts. Rows 0, 1 and 2 are a DVR, an NVR and an IPC.
TEST_F(UpgradeWindow, StartChecksThePathThenTheTagThenEveryTickedKind) {
    ListUnreachable("10.0.4.1", DEV_TYPE_DVR);
    ListUnreachable("10.0.4.2", DEV_TYPE_NVR);
    ListUnreachable("10.0.4.3", DEV_TYPE_IPC);
    const std::string dvr = Firmware(DEV_TYPE_DVR);
    struct Case {
        const char* name;
        std::string path;
        std::vector<int> ticked;
        DWORD border;
        const char* message;  // null: none
    } cases[] = {
        {"empty path", "", {0}, RED, nullptr},
        {"missing file", (m_files / "missing.tar").string(), {0}, RED, nullptr},
        {"empty file", WriteFile("empty.tar", ""), {0}, GREEN, NOT_SUITABLE},
        {"a space before the code",
         WriteFile("space.tar", " 1213267970"),
         {0},
         GREEN,
         NOT_SUITABLE},
        {"nothing ticked", dvr, {}, GREEN, nullptr},
        {"an NVR among the DVR file's devices",
         dvr,
         {0, 1},
         GREEN,
         "DVR upgrade files cannot be upgraded to other types of devices!"},
        {"a DVR for the IPC file",
         Firmware(DEV_TYPE_IPC, "ipc.img"),
         {0, 2},
         GREEN,
         "IPC upgrade files cannot be upgraded to other types of devices!"},
        {"an IPC for the NVR file",
         Firmware(DEV_TYPE_NVR, "nvr.img"),
         {1, 2},
         GREEN,
         "NVR upgrade files cannot be upgraded to other types of devices!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Ticks are cleared and set again for each case, so none carries over from the case
        // before.
        SetAllRowTicks(DeviceList(), false);
        for (int row : c.ticked) {
            RowTickBox(DeviceList(), row)->SetCheck(true, false);
        }
        m_messages.clear();
        // Emptied so that the hint from the case with nothing ticked cannot show up in the cases
        // after it.
        SetText("searchhintlbl", "");
        Start(c.path);
        // The border judges the path alone. The empty file exists, so its border is green although
        // its content is refused.
        EXPECT_EQ(FindAs<CEditUI>("pathedit")->GetBorderColor(), c.border);
        EXPECT_EQ(Text("searchhintlbl"),
                  c.ticked.empty() ? "Tick the devices to upgrade in the device list first." : "");
        ASSERT_EQ(m_messages.size(), c.message != nullptr ? 1u : 0u);
        if (c.message != nullptr) {
            EXPECT_EQ(m_messages[0].text, c.message);
            EXPECT_EQ(m_messages[0].caption, "Reminder");
        }
        // A refused start must leave nothing behind: no staged file and no disabled command.
        EXPECT_TRUE(StagedFiles().empty());
        ExpectIdle();
    }
}

TEST_F(UpgradeWindow, ThreeRecordersAreStagedUnderTheirAddressesAndAllSucceeding) {
    ListOnline(DEV_TYPE_DVR, 11, 3);
    // The first click comes with a good path and no ticks. It stages nothing and leaves the path
    // in the field, which Start then uses again.
    SetText("pathedit", Firmware(DEV_TYPE_DVR, "fw.v2.tar", 256 << 10));
    Click("upgradeallbtn");
    ASSERT_EQ(Text("searchhintlbl"), "Tick the devices to upgrade in the device list first.");
    TickAll();
    Start(Text("pathedit"));
    // Once bytes have gone, the time left follows: on a slow machine the
    // transfer may be under way by now.
    EXPECT_EQ(Text("searchhintlbl").rfind("Upgrading 3 devices…", 0), 0u) << "what happens now";

    // Each name is the device's address followed by the chosen name from its first dot: fw.v2.tar
    // gives .v2.tar, not just .tar.
    EXPECT_EQ(StagedFiles(), (std::vector<std::string>{"127.0.0.11.v2.tar", "127.0.0.12.v2.tar",
                                                       "127.0.0.13.v2.tar"}));
    // One copy on the disk: the three names are links to it.
    std::error_code error;
    // Three links are the three devices' names and no more. A file chosen through the dialog has
    // one link more, for the copy made in advance.
    EXPECT_EQ(fs::hard_link_count(Staged("127.0.0.12.v2.tar"), error), 3u);
    // All three have started already: this batch is small enough that no recorder waits its turn.
    for (CUpgradeDevice* device : Devices()) {
        EXPECT_GT(device->UpgradeHandle(), 0);
        EXPECT_TRUE(device->UpgradeStarted());
    }
    ExpectUpgradeMode();
    EXPECT_TRUE(Enabled("stopupgradebtn")) << "a recorder batch can be stopped";
    EXPECT_TRUE(m_messages.empty());

    // Each recorder reboots and logs in again before its success shows.
    ASSERT_TRUE(WaitFor(
        [&] {
            for (int row = 0; row < 3; ++row) {
                if (Cell(DeviceList(), row, DEVICE_PROGRESS_COLUMN) != "Upgrade Success.") {
                    return false;
                }
            }
            return true;
        },
        std::chrono::seconds(30)));
    // Success takes the tick away, and the version column shows what the device reported after its
    // new login, without a refill by the test.
    for (int row = 0; row < 3; ++row) {
        EXPECT_FALSE(RowTicked(DeviceList(), row));
        EXPECT_EQ(Cell(DeviceList(), row, DEVICE_STATUS_COLUMN), "Online");
        EXPECT_EQ(Cell(DeviceList(), row, DEVICE_VERSION_COLUMN), "V2.0.0")
            << "the version the device now has";
    }
    ExpectIdle();
    EXPECT_EQ(Text("searchhintlbl"),
              "The upgrade batch has ended. 3 succeeded · 0 failed · 0 not started");
    // No device of the batch needs its files any more: they go before the
    // window does.
    EXPECT_TRUE(WaitFor([&] { return StagedFiles().empty(); }))
        << ::testing::PrintToString(StagedFiles());
}

// The file chosen with "scanbtn" is copied while the user ticks devices;
// the click links the devices to that copy, unless the file has changed
// since, when they get what it holds now.
TEST_F(UpgradeWindow, AChosenFileIsCopiedBeforeTheClickAndSentOnlyWhileUnchanged) {
    // The same two recorders go through both cases. They end the first on V2.0.0, so V3.0.0 after
    // the second can come only from the rewritten file.
    ListOnline(DEV_TYPE_DVR, 21, 2);
    struct Case {
        const char* label;
        const char* versionAfter;
        bool rewrite;  // between the choice and the click
    } cases[] = {{"unchanged", "V2.0.0", false}, {"rewritten", "V3.0.0", true}};
    // The copy of an earlier case goes on a worker, after the next choice.
    std::vector<std::string> earlier;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = Firmware(DEV_TYPE_DVR, "fw.v2.tar", 256 << 10);
        SetOpenFileDialogHook([&](HWND, const CDuiString&, CDuiString& chosen) {
            chosen = path;
            return true;
        });
        Click("scanbtn");
        // Finds the copy made in advance by the tail that begins with chosen-, skipping those of
        // earlier cases by their whole names. It returns an empty string while there is none. The
        // error code keeps a folder that does not exist yet from throwing; the loop then has
        // nothing to visit.
        auto prepared = [&] {
            std::error_code ignored;
            for (const auto& entry : fs::directory_iterator(StagingFolder(), ignored)) {
                const std::string name = entry.path().filename().string();
                if (lt::testing::StagedTail(name).rfind("chosen-", 0) == 0 &&
                    std::find(earlier.begin(), earlier.end(), name) == earlier.end()) {
                    return name;
                }
            }
            return std::string();
        };
        // Left to settle first, as the file was written just now; the copy
        // shows under its name while it is being written.
        std::error_code error;
        ASSERT_TRUE(WaitFor(
            [&] {
                // A copy of the same size as its source is taken as complete. If the copy cannot
                // be read, file_size with an error code returns the largest value, which matches
                // no source, and the wait goes on.
                std::string name = prepared();
                return !name.empty() &&
                       fs::file_size(StagingFolder() + "/" + name, error) == fs::file_size(path);
            },
            std::chrono::seconds(10)));
        earlier.push_back(prepared());
        if (c.rewrite) {
            // Written to the same path after the copy was complete, so the copy in the staging
            // folder now holds the old V2.0.0 image.
            std::vector<uint8_t> bytes =
                lt::devsim::BuildFirmware(DEV_TYPE_DVR, "V3.0.0", 256 << 10);
            std::ofstream(path, std::ios::binary | std::ios::trunc)
                .write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size()));
        }

        TickAll();
        Click("upgradeallbtn");
        ASSERT_TRUE(WaitFor([&] { return !AnyRowStaging(); }));
        for (const char* name : {"127.0.0.21.v2.tar", "127.0.0.22.v2.tar"}) {
            // Unchanged, the copy's own name and the two devices' names make 3 links. Rewritten,
            // the devices share a new copy that has no name besides theirs, which makes 2.
            EXPECT_EQ(fs::hard_link_count(Staged(name), error), c.rewrite ? 2u : 3u)
                << name << (c.rewrite ? ": one new copy" : ": links to the copy made before");
        }
        ASSERT_TRUE(WaitFor(
            [&] {
                return Cell(DeviceList(), 0, DEVICE_PROGRESS_COLUMN) == "Upgrade Success." &&
                       Cell(DeviceList(), 1, DEVICE_PROGRESS_COLUMN) == "Upgrade Success.";
            },
            std::chrono::seconds(30)));
        EXPECT_EQ(Cell(DeviceList(), 0, DEVICE_VERSION_COLUMN), c.versionAfter);
        EXPECT_EQ(Cell(DeviceList(), 1, DEVICE_VERSION_COLUMN), c.versionAfter);
        if (c.rewrite) {
            // The last entry is the copy made for this case, which nothing was sent from.
            EXPECT_FALSE(fs::exists(StagingFolder() + "/" + earlier.back()))
                << "the out-of-date copy went";
        }
        // The batch is over: its links and the copy go, not only at the close.
        EXPECT_TRUE(WaitFor([&] { return StagedFiles().empty(); }))
            << ::testing::PrintToString(StagedFiles());
    }
}

TEST_F(UpgradeWindow, ProgressValuesBecomeRowTextsAndTheLastSuccessLeavesUpgradeMode) {
    ListUnreachable("10.0.5.1", DEV_TYPE_IPC);
    ListUnreachable("10.0.5.2", DEV_TYPE_IPC);
    // Ticked as a press on each row does.
    SelectRow(DeviceList(), 0);
    SelectRow(DeviceList(), 1);
    // As the devices' threads would report, with the window in upgrade mode.
    SetUpgradeRunning(true);
    SetCommandsEnabled(false);
    CUpgradeDevice* first = Devices()[0];
    CUpgradeDevice* second = Devices()[1];
    // Each step gives one device a value and states what both rows show afterwards. 0 leaves the
    // text empty, a repeated 15 changes nothing, and -7 is ignored, while -1 means failure and 100
    // success. The last two steps show that a failed row keeps the window in upgrade mode and that
    // a later 100 for the same device replaces the failure and ends the mode.
    struct Step {
        CUpgradeDevice* device;
        int progress;
        const char* first;
        const char* second;
        uint8_t upgradeRunning;
    } steps[] = {
        {first, 0, "", "", 1},
        {first, 15, "15%", "", 1},
        {first, 15, "15%", "", 1},
        {second, 60, "15%", "60%", 1},
        {second, -7, "15%", "60%", 1},
        {first, 100, "Upgrade Success.", "60%", 1},
        {second, -1, "Upgrade Success.", "Upgrade Failed.", 1},
        {second, 100, "Upgrade Success.", "Upgrade Success.", 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::to_string(s.progress));
        // Called directly, so the values and their order are exact; an emulated upgrade could not
        // be made to send this sequence.
        Window().OnUpgradeProgress(s.device, s.progress);
        // Steps reach the rows in batches, a few times a second.
        EXPECT_TRUE(WaitFor([&] {
            return Cell(DeviceList(), 0, DEVICE_PROGRESS_COLUMN) == s.first &&
                   Cell(DeviceList(), 1, DEVICE_PROGRESS_COLUMN) == s.second;
        }));
        RunEventsFor(std::chrono::milliseconds(20));
        // Checked again one by one after more events: the text has to stay, and a failure now
        // names the row that differs.
        EXPECT_EQ(Cell(DeviceList(), 0, DEVICE_PROGRESS_COLUMN), s.first);
        EXPECT_EQ(Cell(DeviceList(), 1, DEVICE_PROGRESS_COLUMN), s.second);
        EXPECT_EQ(UpgradeRunning(), s.upgradeRunning != 0);
    }
    ExpectIdle();
    // Done with: no later refill ticks them again.
    EXPECT_EQ(first->Ticked(), 0);
    EXPECT_EQ(second->Ticked(), 0);
}

TEST_F(UpgradeWindow, CameraShowsRisingPercentagesThenSuccessThenOffline) {
    lt::devsim::Faults slow;
    // At 256 KiB a second, the 1 MiB payload takes about 4 seconds, long enough for several
    // percentages to be seen.
    slow.linkBytesPerSecond = 256 << 10;
    ListOnline(DEV_TYPE_IPC, 21, 1, slow);
    TickAll();
    Start(Firmware(DEV_TYPE_IPC, "ipc.img", 1 << 20));
    ExpectUpgradeMode();
    EXPECT_TRUE(Enabled("stopupgradebtn")) << "every batch can be cancelled";

    std::vector<std::string> texts;
    bool offlineAfterSuccess = false;
    ASSERT_TRUE(WaitFor(
        [&] {
            // The condition also records: each time it is polled it adds the row's text if that
            // differs from the last one noted. Values between two polls can be missed, so the
            // checks below ask for a rising order and not for particular numbers.
            const std::string text = Cell(DeviceList(), 0, DEVICE_PROGRESS_COLUMN);
            if (texts.empty() || texts.back() != text) {
                texts.push_back(text);
            }
            // Both must hold at once: a camera shows its success before it goes away to reboot,
            // whereas a recorder has to log in again first.
            if (text == "Upgrade Success." &&
                Cell(DeviceList(), 0, DEVICE_STATUS_COLUMN) == "Offline") {
                offlineAfterSuccess = true;
            }
            return offlineAfterSuccess;
        },
        std::chrono::seconds(30)))
        << ::testing::PrintToString(texts);
    ASSERT_GE(texts.size(), 3u) << ::testing::PrintToString(texts);
    EXPECT_EQ(texts.front(), "");
    EXPECT_EQ(texts.back(), "Upgrade Success.");
    int last = 0;
    // Skips the first entry, which is empty, and the last, which is the success. From an empty
    // text, 12%, 40% and the success, it checks 12 and 40.
    for (size_t i = 1; i + 1 < texts.size(); ++i) {
        const int percent = std::atoi(texts[i].c_str());
        // Building the text again from the parsed number proves the exact form, as atoi alone
        // would ignore anything after the digits.
        EXPECT_EQ(texts[i], std::to_string(percent) + "%");
        EXPECT_GT(percent, last);
        last = percent;
    }
    ExpectIdle();
    // The camera has not logged in again yet, so the row still shows the version from before the
    // upgrade.
    EXPECT_EQ(Cell(DeviceList(), 0, DEVICE_VERSION_COLUMN), "V1.0.0");
    EXPECT_TRUE(WaitFor([this] {
        return Cell(DeviceList(), 0, DEVICE_STATUS_COLUMN) == "Online" &&
               Cell(DeviceList(), 0, DEVICE_VERSION_COLUMN) == "V2.0.0";
    })) << "the camera is back with its new version";
}

TEST_F(UpgradeWindow, RecorderThatNeverComesBackKeepsItsPercentageAndUpgradeMode) {
    lt::devsim::Faults gone;
    // The recorder takes the whole upgrade and then stays away, so the login that would confirm
    // its success never comes.
    gone.neverReturnAfterUpgrade = true;
    ListOnline(DEV_TYPE_NVR, 31, 1, gone);
    TickAll();
    Start(Firmware(DEV_TYPE_NVR));
    CUpgradeDevice* device = Devices()[0];
    // The device reports 100, yet that is not a success for a recorder. The 200 ms let reports
    // already under way reach the row, and the text noted then must still stand 2.5 seconds later.
    ASSERT_TRUE(WaitFor([&] { return device->LastProgress() >= 100; }));
    RunEventsFor(std::chrono::milliseconds(200));
    const std::string shown = Cell(DeviceList(), 0, DEVICE_PROGRESS_COLUMN);
    RunEventsFor(std::chrono::milliseconds(2500));
    EXPECT_EQ(Cell(DeviceList(), 0, DEVICE_PROGRESS_COLUMN), shown);
    EXPECT_NE(shown, "Upgrade Success.");
    EXPECT_EQ(Cell(DeviceList(), 0, DEVICE_STATUS_COLUMN), "Online")
        << "no offline report while it upgrades";
    ExpectUpgradeMode();
}

TEST_F(UpgradeWindow, AFailureKeepsUpgradeModeUntilTheStopButtonThatThenShows) {
    lt::devsim::Faults failing;
    // The first camera fails at 30 percent and the second succeeds, so the batch ends with one row
    // of each outcome.
    failing.failUpgradeAtPercent = 30;
    failing.linkBytesPerSecond = 512 << 10;
    ListOnline(DEV_TYPE_IPC, 41, 1, failing);
    ListOnline(DEV_TYPE_IPC, 42, 1);
    TickAll();
    Start(Firmware(DEV_TYPE_IPC, "ipc.img", 1 << 20));
    ASSERT_TRUE(WaitFor(
        [&] {
            return Cell(DeviceList(), 0, DEVICE_PROGRESS_COLUMN) == "Upgrade Failed." &&
                   Cell(DeviceList(), 1, DEVICE_PROGRESS_COLUMN) == "Upgrade Success.";
        },
        std::chrono::seconds(30)));
    RunEventsFor(std::chrono::milliseconds(50));
    // A failed device keeps its tick, ready for another try, and a finished one loses it. The
    // failed row is also what holds the window in upgrade mode.
    EXPECT_TRUE(RowTicked(DeviceList(), 0));
    EXPECT_FALSE(RowTicked(DeviceList(), 1));
    ExpectUpgradeMode();
    // Nothing of the batch runs any more: the hidden stop button shows.
    EXPECT_TRUE(Find("stopupgradebtn")->IsVisible());
    ASSERT_TRUE(Enabled("stopupgradebtn"));

    Click("stopupgradebtn");
    ExpectIdle();
    EXPECT_EQ(Cell(DeviceList(), 0, DEVICE_PROGRESS_COLUMN), "Upgrade Failed.")
        << "rows keep their texts";
    EXPECT_TRUE(RowTicked(DeviceList(), 0)) << "and their ticks";
    // The stop closes the failed device's upgrade too; until then the window had not gone idle.
    EXPECT_EQ(Devices()[0]->UpgradeHandle(), 0);
    EXPECT_TRUE(WaitFor([&] { return StagedFiles().empty(); }))
        << "the stopped device's copy is deleted, and so is the finished one's";
}

// A stop before the staged files are there: no row of the batch started,
// so each shows what it showed before, through a refill too.
TEST_F(UpgradeWindow, AStopWhileStagingGivesTheRowsNeverStartedTheirTextBack) {
    // Eight recorders and a 4 MiB payload give the staging enough work to be still under way when
    // the stop comes.
    ListOnline(DEV_TYPE_DVR, 31, 8);
    TickAll();
    SetText("pathedit", Firmware(DEV_TYPE_DVR, "dvr.tar", 4 << 20));
    Click("upgradeallbtn");
    // Read straight after the click, with no events run in between. Were staging over by now, the
    // test would not reach the case it is about.
    ASSERT_TRUE(AnyRowStaging());
    StopUpgrade();
    // The refill stands at the end of the loop body, so the first pass reads the rows as the stop
    // left them and the second reads them after a refill.
    for (const bool refilled : {false, true}) {
        SCOPED_TRACE(refilled ? "after a refill" : "at the stop");
        for (int row = 0; row < DeviceList()->GetCount(); ++row) {
            EXPECT_EQ(Cell(DeviceList(), row, 6), "") << "row " << row;
        }
        RefillDeviceList();
    }
    ExpectIdle();
    // The staged files of the stopped batch start nothing when they come.
    ASSERT_TRUE(lt::ui::WaitForBackgroundWork(lt::testing::WAIT_LIMIT));
    RunEventsFor(std::chrono::milliseconds(50));
    EXPECT_FALSE(AnyRowStaging());
    for (CUpgradeDevice* device : Devices()) {
        EXPECT_LE(device->UpgradeHandle(), 0);
    }
}

TEST_F(UpgradeWindow, StagedCopyIsNamedByTheAddressAndTheFileNamesSuffixOnly) {
    lt::devsim::Faults slow;
    // The 64 KiB payload takes about a second at this speed, so the copy is still in use when its
    // name is checked.
    slow.linkBytesPerSecond = 64 << 10;
    ListOnline(DEV_TYPE_DVR, 51, 1, slow);
    struct Case {
        const char* name;
        std::string chosen;
        const char* staged;
    } cases[] = {
        {"dotted folders, no dot in the name", Firmware(DEV_TYPE_DVR, "v1.2/a.b/firmware"),
         "127.0.0.51"},
        {"dotted folders, suffix from the first dot", Firmware(DEV_TYPE_DVR, "x.y/fw.2024.img"),
         "127.0.0.51.2024.img"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TickAll();
        Start(c.chosen);
        ASSERT_TRUE(UpgradeRunning());
        EXPECT_EQ(StagedFiles(), std::vector<std::string>{c.staged});
        // The device's own path must agree with the disk: directly inside the staging folder, with
        // the tail expected above.
        const std::string staged = Devices()[0]->StagedPath();
        EXPECT_EQ(fs::path(staged).parent_path(), StagingFolder());
        EXPECT_EQ(lt::testing::StagedTail(staged), c.staged);

        // The button is hidden; the command is what it would run.
        StopUpgrade();
        ExpectIdle();
        // Looked at without a wait: the copy is gone by the time the stop returns.
        EXPECT_TRUE(StagedFiles().empty());
        EXPECT_EQ(Devices()[0]->UpgradeHandle(), 0);
    }
}

TEST_F(UpgradeWindow, AnAddressThatIsNoDottedQuadNamesNoFileAndFailsThatDevice) {
    ListOnline(DEV_TYPE_IPC, 61, 2);
    CUpgradeDevice* odd = Devices()[0];
    // The address field gets a text that climbs two folders. Joined to the staging folder
    // unchecked, it would name a file outside it. The change comes after the login, so the failure
    // is due to the name and not to the connection.
    const std::string escape = "../../" + std::string(FieldText(odd->RecordCopy().ip));
    odd->UpdateRecord([&](DeviceRecord& record) { SetFieldText(record.ip, escape); });
    TickAll();
    const std::string chosen = Firmware(DEV_TYPE_IPC, "fw.tar");
    Start(chosen);
    ASSERT_TRUE(WaitFor(
        [&] { return Cell(DeviceList(), 0, DEVICE_PROGRESS_COLUMN) == "Upgrade Failed."; }));
    // The other device goes on; nothing was written beside the staging folder.
    EXPECT_TRUE(UpgradeRunning());
    // The one staged file belongs to the second device; the first has none under any name.
    EXPECT_EQ(StagedFiles(), std::vector<std::string>{"127.0.0.62.tar"});
    const fs::path outside = fs::path(StagingFolder()) / (escape + ".tar");
    EXPECT_FALSE(fs::exists(outside)) << outside;
    EXPECT_EQ(odd->UpgradeHandle(), 0);
    ASSERT_TRUE(WaitFor([&] { return Cell(DeviceList(), 1, DEVICE_PROGRESS_COLUMN) == "Upgrade Success."; },
                        std::chrono::seconds(30)));
}

// A staging that fails keeps the fixed text; why goes to the row's tip and
// the log, and the others of the batch go on.
TEST_F(UpgradeWindow, AFailedStagingKeepsTheFixedTextAndTellsWhyInTheTipAndLog) {
    ListOnline(DEV_TYPE_IPC, 67, 2);
    // Something not of this program's in the way of the first device's
    // staged name: the batch's two names take the next two jobs, in either
    // order, so both of that device's possible names are taken.
    const std::string probe = StagedPathFor(StagingFolder(), "127.0.0.67", "fw.tar").value();
    const std::string prefix = "lt-" + StagingInstance() + "-";
    // The probe takes a job number just to learn the current one. stoul stops at the dash after
    // the digits, so a probe with job 7 gives 7, and the names for jobs 8 and 9 are then blocked.
    const unsigned long job = std::stoul(fs::path(probe).filename().string().substr(prefix.size()));
    std::vector<fs::path> inTheWay;
    for (unsigned long next : {job + 1, job + 2}) {
        inTheWay.push_back(fs::path(StagingFolder()) /
                           (prefix + std::to_string(next) + "-127.0.0.67.tar"));
        // A directory with something in it can be neither overwritten by a file nor deleted by a
        // plain remove, so the name stays taken.
        fs::create_directories(inTheWay.back() / "inside");
    }
    TickAll();
    Start(Firmware(DEV_TYPE_IPC, "fw.tar"));
    ASSERT_TRUE(WaitFor([&] { return Cell(DeviceList(), 0, 6) == "Upgrade Failed."; }));
    // The tip begins with the reason, and the log entry of the same device must hold the fixed
    // text and then this whole tip.
    const std::string tip = CellTip(DeviceList(), 0, 6);
    EXPECT_EQ(tip.rfind("cannot stage the file: file exists", 0), 0u) << tip;
    bool logged = false;
    for (const lt::site::LogEntry& entry : WindowProbe::SiteLog(Window())) {
        logged = logged || (entry.device == "127.0.0.67" &&
                            entry.detail.startsWith("Upgrade Failed.") &&
                            entry.detail.contains(QString::fromStdString(tip)));
    }
    EXPECT_TRUE(logged);
    ASSERT_TRUE(WaitFor([&] { return Cell(DeviceList(), 1, 6) == "Upgrade Success."; },
                        std::chrono::seconds(30)));
    for (const fs::path& path : inTheWay) {
        fs::remove_all(path);
    }
}

TEST_F(UpgradeWindow, AStagedPathTooLongForItsFieldFailsTheStart) {
    // The chosen name has 252 characters, 251 of them from the first dot on. With the 10
    // characters of the address the tail is 261 long, over the limit before the folder and prefix
    // are added.
    ListOnline(DEV_TYPE_IPC, 65, 1);
    TickAll();
    // A name the file system takes, but not the 260 bytes of m_stagedPath.
    Start(Firmware(DEV_TYPE_IPC, "f." + std::string(250, 'e')));
    ASSERT_TRUE(WaitFor(
        [&] { return Cell(DeviceList(), 0, DEVICE_PROGRESS_COLUMN) == "Upgrade Failed."; }));
    EXPECT_TRUE(StagedFiles().empty());
    // The window is idle at once, with no stop needed: the only device failed at its start, so no
    // batch ever ran.
    ExpectIdle();
}

TEST_F(UpgradeWindow, WindowThatGoesDuringAnUpgradeEndsItAndLeavesNoCopy) {
    lt::devsim::Faults slow;
    // The 1 MiB payload would take about 16 seconds, so the window goes in the middle of the
    // transfer.
    slow.linkBytesPerSecond = 64 << 10;
    const int emulated = ListOnline(DEV_TYPE_IPC, 71, 1, slow)[0];
    TickAll();
    Start(Firmware(DEV_TYPE_IPC, "ipc.img", 1 << 20));
    // A text in the row shows that the upgrade has begun, so the destruction has something to end.
    ASSERT_TRUE(WaitFor([&] { return !Cell(DeviceList(), 0, DEVICE_PROGRESS_COLUMN).empty(); }));
    DestroyWindowNow();
    // No wait here: the copies must be gone when the destruction returns. The device's sessions
    // may take a moment to drop to 0, so those are waited for.
    EXPECT_TRUE(StagedFiles().empty());
    EXPECT_TRUE(m_lan.WaitForSessions(emulated, 0, WAIT_LIMIT)) << "the upgrade was closed too";
}

TEST_F(UpgradeWindow, ASearchDuringARecorderBatchLeavesTheBatchAsItWas) {
    lt::devsim::Faults slow;
    slow.linkBytesPerSecond = 256 << 10;
    ListOnline(DEV_TYPE_DVR, 81, 2, slow);
    // Noted while the stop button is still hidden, to compare with the position once it shows.
    const RECT upgradeButton = Find("upgradeallbtn")->GetPos();
    TickAll();
    Start(Firmware(DEV_TYPE_DVR, "dvr.tar", 1 << 20));
    ExpectUpgradeMode();
    // A recorder may never come back, so its batch can be left at any time.
    EXPECT_TRUE(Find("stopupgradebtn")->IsVisible());
    EXPECT_TRUE(Enabled("stopupgradebtn"));
    RunEventsFor(std::chrono::milliseconds(50));
    const RECT shown = Find("upgradeallbtn")->GetPos();
    EXPECT_EQ(shown.left, upgradeButton.left) << "the stop button moves no other button";
    EXPECT_EQ(shown.right, upgradeButton.right);

    ASSERT_TRUE(WaitFor([&] { return !Cell(DeviceList(), 0, DEVICE_PROGRESS_COLUMN).empty(); }));
    SearchAndWait();
    // A search changes the state of the commands when it ends, and that must not undo what the
    // batch has disabled.
    ExpectUpgradeMode();
    EXPECT_FALSE(Enabled("modifybtn")) << "the end of a search must not reopen adding";

    // Whatever refills the list meanwhile keeps the batch's rows as they are.
    const std::string before = Cell(DeviceList(), 0, DEVICE_PROGRESS_COLUMN);
    RefillDeviceList();
    EXPECT_FALSE(Cell(DeviceList(), 0, DEVICE_PROGRESS_COLUMN).empty());
    // The transfer goes on during the refill, so the percentage may have risen but must not fall.
    // atoi reads the digits and stops at the percent sign.
    EXPECT_GE(std::atoi(Cell(DeviceList(), 0, DEVICE_PROGRESS_COLUMN).c_str()),
              std::atoi(before.c_str()));
    ExpectUpgradeMode();

    ASSERT_TRUE(WaitFor(
        [&] {
            return Cell(DeviceList(), 0, DEVICE_PROGRESS_COLUMN) == "Upgrade Success." &&
                   Cell(DeviceList(), 1, DEVICE_PROGRESS_COLUMN) == "Upgrade Success.";
        },
        std::chrono::seconds(40)));
    ExpectIdle();
}

TEST_F(UpgradeWindow, UpgradedDevicesStayUntickedAndKeepTheirResultAcrossARefill) {
    ListOnline(DEV_TYPE_IPC, 85, 2);
    // Ticked as presses on the rows do, so the devices remember it.
    SelectRow(DeviceList(), 0);
    SelectRow(DeviceList(), 1);
    ASSERT_TRUE(RowTicked(DeviceList(), 0));
    // No message is expected to matter here; the batch is ordinary, and what counts is the state
    // it leaves in the devices.
    Start(Firmware(DEV_TYPE_IPC, "ipc.img"));
    ASSERT_TRUE(WaitFor(
        [&] {
            return Cell(DeviceList(), 0, DEVICE_PROGRESS_COLUMN) == "Upgrade Success." &&
                   Cell(DeviceList(), 1, DEVICE_PROGRESS_COLUMN) == "Upgrade Success.";
        },
        std::chrono::seconds(30)));
    ExpectIdle();

    // Delete with nothing ticked refills the list and removes nothing.
    Click("deleteallbtn");
    ASSERT_EQ(DeviceList()->GetCount(), 2);
    for (int row = 0; row < 2; ++row) {
        // A refill takes the ticks back from what the devices remember. A device that still held
        // its tick would come back ticked here, and the second delete would remove it.
        EXPECT_FALSE(RowTicked(DeviceList(), row)) << "row " << row << " came back ticked";
        EXPECT_EQ(Cell(DeviceList(), row, DEVICE_PROGRESS_COLUMN), "Upgrade Success.");
    }
    Click("deleteallbtn");
    EXPECT_EQ(DeviceList()->GetCount(), 2) << "a second delete removes what was upgraded";
}

TEST_F(UpgradeWindow, CloseDuringABatchAsksFirstAndNoKeepsTheBatchRunning) {
    lt::devsim::Faults gone;
    // A recorder that never comes back keeps the batch running for as long as the test needs,
    // however slowly the machine runs.
    gone.neverReturnAfterUpgrade = true;
    ListOnline(DEV_TYPE_NVR, 41, 1, gone);
    TickAll();
    Start(Firmware(DEV_TYPE_NVR));
    ASSERT_TRUE(UpgradeRunning());
    const std::vector<std::string> staged = StagedFiles();
    ASSERT_FALSE(staged.empty());

    m_answer = IDNO;
    Click("closebtn");
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0].caption, "Reminder");
    EXPECT_EQ(m_messages[0].text, "Firmware upgrades are still running. Quit and abandon them?");
    EXPECT_TRUE(m_messages[0].ownedByWindow);
    // Gives a quit that started in spite of the No time to end the batch or delete the copies.
    RunEventsFor(std::chrono::milliseconds(100));
    EXPECT_TRUE(UpgradeRunning());
    EXPECT_EQ(StagedFiles(), staged) << "No leaves the staged copies for the batch";

    m_answer = IDYES;
    Click("closebtn");
    // Two in all: the second close asked again, once, and the earlier No was not remembered.
    EXPECT_EQ(m_messages.size(), 2u);
    // Yes quits as the idle close does: the copies go, then the program.
    EXPECT_TRUE(WaitFor([&] { return StagedFiles().empty(); }));
    DrainQuit();
}

// Before the batch the devices already on the file's version are named and
// may be left out; a ticked device that is offline says so in its row; the
// report then holds every ticked device with what became of it.
TEST_F(UpgradeWindow, TheBatchReportTellsWhatBecameOfEveryTickedDevice) {
    ListOnline(DEV_TYPE_DVR, 31, 2);
    lt::devsim::DeviceConfig current = lt::testing::DeviceAt("127.0.0.33", DEV_TYPE_DVR);
    // Rows 0 and 1 start on V1.0.0, row 2 is already on the file's V2.0.0, and row 3 is offline,
    // so the batch holds two devices to upgrade and two different reasons for not starting.
    current.version = "V2.0.0";
    const int currentIndex = m_lan.Add(current);
    ASSERT_GE(currentIndex, 0);
    ASSERT_TRUE(AddManualDevice("127.0.0.33", KindIndex(DEV_TYPE_DVR),
                                m_lan.Emulator().DataPort(currentIndex), 80, "admin", "", ""));
    ListUnreachable("127.0.0.34", DEV_TYPE_DVR);
    // Row 2 was added without a wait of its own. Its version has to be known before the click, or
    // the window could not tell that it is up to date.
    ASSERT_TRUE(WaitFor([&] { return Cell(DeviceList(), 2, DEVICE_VERSION_COLUMN) == "V2.0.0"; }));
    TickAll();

    // Yes leaves the up-to-date device out; the question has to be answered while Start clicks, so
    // the answer is set before.
    m_answer = IDYES;
    Start(Firmware(DEV_TYPE_DVR, "DVR_V2.0.0.tar", 64 << 10));
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0].text,
              "1 ticked device already runs version 2.0.0: 127.0.0.33. Leave them out of the "
              "upgrade?");
    EXPECT_EQ(Cell(DeviceList(), 2, DEVICE_PROGRESS_COLUMN),
              "Not started: already on version 2.0.0");
    EXPECT_EQ(Cell(DeviceList(), 3, DEVICE_PROGRESS_COLUMN), "Not started: offline");
    // The cell says just that the device is offline; the cause of the failed connection goes to
    // the tip.
    EXPECT_EQ(CellTip(DeviceList(), 3, DEVICE_PROGRESS_COLUMN),
              "Offline: connection refused (wrong data port)");
    EXPECT_TRUE(Devices()[2]->UpgradeHandle() == 0 && Devices()[3]->UpgradeHandle() == 0);
    ASSERT_TRUE(WaitFor(
        [&] {
            return Cell(DeviceList(), 0, DEVICE_PROGRESS_COLUMN) == "Upgrade Success." &&
                   Cell(DeviceList(), 1, DEVICE_PROGRESS_COLUMN) == "Upgrade Success.";
        },
        std::chrono::seconds(30)));

    const std::string csv = (m_files / "report.csv").string();
    SetSaveFileDialogHook([&](HWND, const CDuiString&, CDuiString& path) {
        path = csv.c_str();
        return true;
    });
    // Sends the notification that the menu item would send, which leaves the popup menu out of the
    // test.
    TNotifyUI msg;
    msg.sType = "menu_site_exportreport";
    msg.pSender = Find("sitebtn");
    Window().HandleNotification(msg);
    // Cleared here because the hook refers to a local variable and the fixture's teardown clears
    // just the message box and open dialog hooks.
    SetSaveFileDialogHook(nullptr);

    std::ifstream in(csv);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 5u) << "a header and the four ticked devices";
    const struct {
        const char* address;
        const char* before;
        const char* after;
        const char* result;
    } rows[] = {
        {"127.0.0.31", "V1.0.0", "V2.0.0", "Succeeded,"},
        {"127.0.0.32", "V1.0.0", "V2.0.0", "Succeeded,"},
        {"127.0.0.33", "V2.0.0", "", "Not started,already on version 2.0.0"},
        {"127.0.0.34", "", "", "Not started,offline"},
    };
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(lines[i + 1]);
        const std::string& line = lines[i + 1];
        // The commas on both sides make the whole field match, so a longer address that contains
        // this one would not pass.
        EXPECT_NE(line.find(std::string(",") + rows[i].address + ","), std::string::npos);
        // The two versions stand next to each other. For the offline device both are empty, so the
        // text looked for is three commas in a row.
        EXPECT_NE(line.find(std::string(",") + rows[i].before + "," + rows[i].after + ","),
                  std::string::npos);
        EXPECT_NE(line.find(rows[i].result), std::string::npos);
    }
    // One export writes two files: the PDF lies beside the CSV under the same name, though the
    // dialog was given just the CSV path. Its first 5 bytes identify the format.
    const fs::path pdf = m_files / "report.pdf";
    ASSERT_TRUE(fs::exists(pdf));
    std::ifstream pdfIn(pdf, std::ios::binary);
    std::string head(5, '\0');
    pdfIn.read(head.data(), 5);
    EXPECT_EQ(head, "%PDF-");
}

// With fewer at once than ticked devices, the others' rows say "Waiting"
// until their turn; the batch's end sums up what became of them.
TEST_F(UpgradeWindow, DevicesBeyondTheBatchSizeWaitTheirTurnAndTheEndSumsUp) {
    // Their installs are long enough to see the others wait.
    ListOnline(DEV_TYPE_IPC, 51, 3, {}, 1500);
    TickAll();
    const std::string file = Firmware(DEV_TYPE_IPC);
    SetText("pathedit", file);
    // A size that is no whole number from 1 to 256 starts nothing.
    for (const char* wrong : {"0", "257", "x", "", "-1"}) {
        SCOPED_TRACE(std::string("at once: \"") + wrong + "\"");
        SetText("batchsizeedit", wrong);
        Click("upgradeallbtn");
        EXPECT_FALSE(UpgradeRunning());
        EXPECT_EQ(FindAs<CEditUI>("batchsizeedit")->GetBorderColor(), RED);
    }
    SetText("batchsizeedit", "1");
    Start(file);
    EXPECT_EQ(FindAs<CEditUI>("batchsizeedit")->GetBorderColor(), GREEN);
    EXPECT_FALSE(Enabled("batchsizeedit")) << "fixed while the batch runs";
    EXPECT_EQ(Cell(DeviceList(), 1, DEVICE_PROGRESS_COLUMN), "Waiting");
    EXPECT_EQ(Cell(DeviceList(), 2, DEVICE_PROGRESS_COLUMN), "Waiting");
    EXPECT_GT(Devices()[0]->UpgradeHandle(), 0);
    // A row that says Waiting has no upgrade behind it yet: its handle stays 0 until its turn.
    EXPECT_EQ(Devices()[1]->UpgradeHandle(), 0);
    EXPECT_EQ(Devices()[2]->UpgradeHandle(), 0);

    // Once bytes have gone, the hint line tells the time the rest takes.
    EXPECT_TRUE(WaitFor([&] {
        const std::string hint = Text("searchhintlbl");
        return hint.rfind("Upgrading 3 devices… About ", 0) == 0 &&
               hint.find(" left.") != std::string::npos;
    })) << Text("searchhintlbl");

    // The second starts only once the first has ended.
    ASSERT_TRUE(WaitFor([&] { return Devices()[1]->UpgradeHandle() > 0; },
                        std::chrono::seconds(30)));
    // With one at a time, the second handle can appear only after the first device is done, so the
    // first row must show its result at this very moment while the third still waits.
    EXPECT_EQ(Cell(DeviceList(), 0, DEVICE_PROGRESS_COLUMN), "Upgrade Success.");
    EXPECT_EQ(Cell(DeviceList(), 2, DEVICE_PROGRESS_COLUMN), "Waiting");
    ASSERT_TRUE(WaitFor([&] { return !UpgradeRunning(); }, std::chrono::seconds(30)));
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(Cell(DeviceList(), row, DEVICE_PROGRESS_COLUMN), "Upgrade Success.");
    }
    EXPECT_EQ(Text("searchhintlbl"),
              "The upgrade batch has ended. 3 succeeded · 0 failed · 0 not started");
}

// Stop cancels: devices waiting their turn never start and a transfer still
// under way is stopped, each row saying so, while a device that installs
// finishes; the batch ends with them.
TEST_F(UpgradeWindow, StopCancelsTheWaitingAndTheTransfersAndLetsTheInstallsFinish) {
    // Phase one: the first camera installs for a while, the second waits.
    ListOnline(DEV_TYPE_IPC, 61, 2, {}, 3000);
    SetText("batchsizeedit", "1");
    TickAll();
    Start(Firmware(DEV_TYPE_IPC));
    ASSERT_TRUE(Enabled("stopupgradebtn"));
    ASSERT_TRUE(WaitFor([&] {
        // From 80 to 99 is taken as installing here, and from 1 to 59 as transferring in phase
        // two. The gap keeps both well away from the point where one turns into the other.
        return Devices()[0]->LastProgress() >= 80 && Devices()[0]->LastProgress() < 100;
    })) << "installing";
    Click("stopupgradebtn");
    EXPECT_EQ(Cell(DeviceList(), 1, DEVICE_PROGRESS_COLUMN), "Not started: cancelled");
    // A device cancelled while it waited loses its tick at once, but the window stays in upgrade
    // mode until the running install ends.
    EXPECT_FALSE(RowTicked(DeviceList(), 1));
    EXPECT_TRUE(UpgradeRunning()) << "the install goes on";
    EXPECT_GT(Devices()[0]->UpgradeHandle(), 0);
    ASSERT_TRUE(WaitFor([&] { return !UpgradeRunning(); }, std::chrono::seconds(30)));
    EXPECT_EQ(Cell(DeviceList(), 0, DEVICE_PROGRESS_COLUMN), "Upgrade Success.");
    EXPECT_EQ(Devices()[1]->UpgradeHandle(), 0) << "never started";
    EXPECT_EQ(Text("searchhintlbl"),
              "The upgrade batch has ended. 1 succeeded · 0 failed · 1 not started");

    // Phase two: a slow transfer is cut; nothing installs, the batch ends.
    lt::devsim::Faults slow;
    slow.linkBytesPerSecond = 256 << 10;
    ListOnline(DEV_TYPE_IPC, 63, 1, slow);
    // The rows and the devices each hold ticks, so both are cleared. The press below flips its
    // box, which must therefore start out unticked.
    SetAllRowTicks(DeviceList(), false);
    for (CUpgradeDevice* device : Devices()) {
        device->SetTicked(0);
    }
    ClickTickBox(2);
    Start(Firmware(DEV_TYPE_IPC, "ipc.img", 1 << 20));
    ASSERT_TRUE(WaitFor([&] {
        const int progress = Devices()[2]->LastProgress();
        return progress > 0 && progress < 60;
    }));
    // A report the transfer sent just before the click arrives after it.
    Window().OnUpgradeProgress(Devices()[2], Devices()[2]->LastProgress());
    Click("stopupgradebtn");
    RunEventsFor(std::chrono::milliseconds(50));
    // The late percentage must not write over the result of the stop. The tip adds what matters to
    // the user: the device was not changed.
    EXPECT_EQ(Cell(DeviceList(), 2, DEVICE_PROGRESS_COLUMN), "Cancelled");
    EXPECT_EQ(CellTip(DeviceList(), 2, DEVICE_PROGRESS_COLUMN),
              "cancelled during the transfer; nothing was installed");
    EXPECT_FALSE(UpgradeRunning());
    EXPECT_EQ(Devices()[2]->UpgradeHandle(), 0);
    EXPECT_TRUE(WaitFor([&] { return StagedFiles().empty(); }))
        << ::testing::PrintToString(StagedFiles());
}

// After a batch, one click beside its summary ticks exactly the devices
// that failed, were cancelled or never started, and unticks the rest; the
// next Upgrade takes up those and no other.
TEST_F(UpgradeWindow, RetryBesideTheSummaryTicksWhatFailedWasCancelledOrNeverStarted) {
    // For the Tick menu's popup.
    Window().ShowWindow(true);
    ASSERT_TRUE(WaitFor([this] { return IsWindowVisible(Window().GetHWND()) != 0; }));
    lt::devsim::Faults failing;
    failing.failUpgradeAtPercent = 30;
    ListOnline(DEV_TYPE_IPC, 71, 1, failing);    // 0: fails
    ListOnline(DEV_TYPE_IPC, 72, 1, {}, 3000);   // 1: installs long, succeeds
    ListOnline(DEV_TYPE_IPC, 73, 1);             // 2: waits, cancelled by the stop
    ListUnreachable("127.0.0.74", DEV_TYPE_IPC);  // 3: offline, never started
    lt::devsim::DeviceConfig current = lt::testing::DeviceAt("127.0.0.75", DEV_TYPE_IPC);
    current.version = "V2.0.0";                   // 4: on the file's version, left out
    const int currentIndex = m_lan.Add(current);
    ASSERT_GE(currentIndex, 0);
    ASSERT_TRUE(AddManualDevice("127.0.0.75", KindIndex(DEV_TYPE_IPC),
                                m_lan.Emulator().DataPort(currentIndex), 80, "admin", "", ""));
    ListOnline(DEV_TYPE_IPC, 76, 1);             // 5: not in the batch
    ASSERT_TRUE(WaitFor([&] { return Cell(DeviceList(), 4, DEVICE_VERSION_COLUMN) == "V2.0.0"; }));
    EXPECT_FALSE(Find("retryfailedbtn")->IsVisible()) << "no batch has run";
    // Rows 0 to 4 join the batch by real presses, so the devices learn of their ticks too. Row 5
    // stays out, to show that the retry does not reach beyond the batch.
    for (int row = 0; row < 5; ++row) {
        ClickTickBox(row);
    }
    ASSERT_EQ(TickedRows(), (std::vector<int>{0, 1, 2, 3, 4}));
    // One at a time fixes the order: row 0 has failed and row 1 installs while row 2 still waits,
    // so the stop cancels row 2 alone.
    SetText("batchsizeedit", "1");
    m_answer = IDYES;
    Start(Firmware(DEV_TYPE_IPC, "IPC_V2.0.0.img"));
    ASSERT_EQ(Cell(DeviceList(), 4, DEVICE_PROGRESS_COLUMN),
              "Not started: already on version 2.0.0");
    ASSERT_TRUE(WaitFor(
        [&] {
            return Cell(DeviceList(), 0, DEVICE_PROGRESS_COLUMN) == "Upgrade Failed." &&
                   Devices()[1]->LastProgress() >= 80 && Devices()[1]->LastProgress() < 100;
        },
        std::chrono::seconds(30)))
        << "the second installing";
    ClickOn("stopupgradebtn");
    ASSERT_TRUE(WaitFor([&] { return Cell(DeviceList(), 1, DEVICE_PROGRESS_COLUMN) == "Upgrade Success."; },
                        std::chrono::seconds(30)));
    ASSERT_TRUE(WaitFor([&] { return Find("retryfailedbtn")->IsVisible(); }))
        << Text("searchhintlbl") << " running " << UpgradeRunning();
    // Row 1 succeeded and row 0 failed. The 3 not started are row 2, cancelled, row 3, offline,
    // and row 4, left out.
    EXPECT_EQ(Text("searchhintlbl"),
              "The upgrade batch has ended. 1 succeeded · 1 failed · 3 not started");
    EXPECT_EQ(Cell(DeviceList(), 2, DEVICE_PROGRESS_COLUMN), "Not started: cancelled");
    EXPECT_EQ(Cell(DeviceList(), 3, DEVICE_PROGRESS_COLUMN), "Not started: offline");

    // The failed row keeps the batch in upgrade mode; the retry leaves it.
    ClickOn("retryfailedbtn");
    EXPECT_FALSE(UpgradeRunning());
    // Row 4 is counted as not started but is not ticked: it already runs the file's version, so
    // there is nothing to retry.
    EXPECT_EQ(TickedRows(), (std::vector<int>{0, 2, 3}));
    // The Tick menu counts the cancelled among those whose upgrade failed.
    PickTick("devicetickcombo", "None");
    PickTick("devicetickcombo", "All whose last upgrade failed");
    // Row 3 is missing here: being offline is no failed upgrade, though the retry button does take
    // it.
    EXPECT_EQ(TickedRows(), (std::vector<int>{0, 2}));
    // What the user ticks since goes again at the next click.
    ClickTickBox(5);
    ClickTickBox(1);
    ASSERT_EQ(TickedRows(), (std::vector<int>{0, 1, 2, 5}));
    ClickOn("retryfailedbtn");
    EXPECT_EQ(TickedRows(), (std::vector<int>{0, 2, 3}));
    for (int row = 0; row < DeviceList()->GetCount(); ++row) {
        EXPECT_EQ(Devices()[static_cast<size_t>(row)]->Ticked() != 0, RowTicked(DeviceList(), row))
            << "row " << row << ": the device knows its tick, for a refill and the site";
    }

    // The path and the batch size are still in their fields, so the click needs nothing more. Row
    // 0 still has its fault and fails again, row 2 now gets its turn and succeeds, and row 3 is
    // still offline: one of each in the summary.
    ClickOn("upgradeallbtn");
    EXPECT_TRUE(UpgradeRunning());
    EXPECT_FALSE(Find("retryfailedbtn")->IsVisible()) << "a new batch runs";
    ASSERT_TRUE(WaitFor(
        [&] {
            return Cell(DeviceList(), 2, DEVICE_PROGRESS_COLUMN) == "Upgrade Success." &&
                   Cell(DeviceList(), 0, DEVICE_PROGRESS_COLUMN) == "Upgrade Failed.";
        },
        std::chrono::seconds(30)));
    EXPECT_TRUE(WaitFor([&] {
        return Text("searchhintlbl") ==
               "The upgrade batch has ended. 1 succeeded · 1 failed · 1 not started";
    })) << Text("searchhintlbl");
    // Neither the device left out before nor the one outside the batch was started by the retry.
    EXPECT_EQ(Devices()[4]->UpgradeHandle(), 0);
    EXPECT_EQ(Devices()[5]->UpgradeHandle(), 0);
    EXPECT_EQ(Cell(DeviceList(), 5, DEVICE_PROGRESS_COLUMN), "") << "not in the retry";
}

}  // namespace
}  // namespace lt::apptest
