// Firmware, clock and password of the emulator's ONVIF cameras on loopback,
// through the protocol, with real threads: an image taken and installed,
// refused, cut off, a camera that never returns; a clock far off set and
// read back; a password changed, and one that the camera said it changed
// but did not.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <fstream>
#include <vector>

#include "devsim/emulator.h"
#include "devsim/firmware_image.h"
#include "devsim/tests/onvif_cameras_fixture.h"
#include "discovery/device_record.h"
#include "onvifdevice/onvif_protocol.h"

namespace lt::onvifdevice {
namespace {

using namespace std::chrono_literals;
using discovery::FieldText;
using discovery::SetFieldText;

// Drives COnvifProtocol against emulated cameras and compares what it reports with the state the
// emulator holds. A test adds a camera with the fault it needs, logs in, and passes the session's
// id to the upgrade, clock or password call. An upgrade goes on after its start under a transfer
// id: its progress is followed until 100 or a failure, and the id is given up by closing it. The
// outcome is then checked by a further login, or by the emulator's snapshot and operation log, so
// a good answer alone is not enough to pass.
constexpr const char* PASSWORD = "Onvif#61";
constexpr const char* OLD_VERSION = "V5.4.1";
constexpr const char* NEW_VERSION = "V5.6.0";

class OnvifBatchOperationsTest : public devsim::testing::OnvifCamerasTest {
protected:
    void SetUp() override {
        OnvifCamerasTest::SetUp();
        // Without the folder no image could be written, and the upgrades would fail for reasons
        // the tests do not look for.
        ASSERT_TRUE(m_folder.isValid());
    }

    // `last` is the final number of the loopback address, so cameras that live side by side need
    // different ones. `change` is applied after the defaults below and may override them.
    int AddCamera(int last, const std::function<void(devsim::DeviceConfig&)>& change = {}) {
        return OnvifCamerasTest::AddCamera(
            "127.0.0." + std::to_string(last), PASSWORD, [&](devsim::DeviceConfig& config) {
                config.installMs = 100;
                // Long enough that a poll every 50 ms sees the camera away.
                config.rebootMs = 600;
                // Keeps the last MAC byte at two digits, 10 to 99: `last` 11 gives 21, and 95
                // gives 10 + 5 = 15. Numbers that are 90 apart would share a MAC.
                config.mac = "00:1A:2B:3C:5D:" + std::to_string(10 + last % 90);
                config.version = OLD_VERSION;
                // An empty std::function throws when called. Both the default argument and the
                // table case without a fault arrive here empty.
                if (change) {
                    change(config);
                }
            });
    }

    device::Result<device::Session> LogIn(COnvifProtocol& protocol, int camera,
                                          const char* password = PASSWORD) {
        // Named so that the pointer from c_str() stays valid for the whole call.
        const std::string ip = Ip(camera);
        return protocol.Login({ip.c_str(), m_emulator->HttpPort(camera), "admin", password});
    }

    // The stream is closed when the function returns, so the file is complete on disk before a
    // caller hands its path to StartUpgrade.
    std::string WriteImage(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = m_folder.filePath(QString::fromStdString(name)).toStdString();
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    // Timings matched to AddCamera's: a reboot of 600 ms lasts about twelve polls of 50 ms, so the
    // absence is noticed, and ends well inside the 2 s bound, so a healthy camera is not given up.
    static OnvifTimings Quick() {
        OnvifTimings timings;
        timings.keepAliveEvery = 200ms;
        timings.firmware.returnBound = 2s;
        timings.firmware.returnPoll = 50ms;
        return timings;
    }

    // Zeroed first, so that the fields not set here are empty rather than random.
    static DeviceRecord Record(const std::string& ip) {
        DeviceRecord record{};
        SetFieldText(record.ip, ip);
        record.devType = DEV_TYPE_IPC;
        return record;
    }

    // Every progress value the transfer went through, until its end; the
    // failure's reason, if it failed.
    struct Run {
        // Holds changes only: a value that a wait returns twice in a row is entered once.
        std::vector<int> steps;
        std::string failure;
    };
    // Passes the last value seen to each wait, so that a wait of up to 1 s can end as soon as
    // there is news. If the 60 s run out, `failure` is empty and the steps do not end in 100,
    // which fails the caller's checks for a success as well as for a failure.
    static Run Follow(COnvifProtocol& protocol, device::TransferId transfer) {
        Run run;
        int seen = 0;
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < deadline) {
            device::Result<int> next = protocol.WaitUpgradeProgress(transfer, seen, 1s, {});
            if (!next) {
                run.failure = next.reason;
                break;
            }
            // An unchanged value means that the wait ran out without news; the loop just asks
            // again.
            if (*next.value != seen) {
                seen = *next.value;
                run.steps.push_back(seen);
            }
            if (seen == 100) {
                break;
            }
        }
        return run;
    }

    // Removes the folder and its images when the fixture is destroyed, after the test's own
    // protocol objects are gone.
    QTemporaryDir m_folder;
};

// Each case gets its own camera and protocol, so no fault or session carries over. The progress,
// the failure's text and the version found by a later login must all agree.
TEST_F(OnvifBatchOperationsTest, AnUpgradeSucceedsOnlyWithANewVersionAfterTheReturn) {
    const std::string image =
        WriteImage("ipc.img", devsim::BuildFirmware(DEV_TYPE_IPC, NEW_VERSION, 2 << 20));
    const std::string junk = WriteImage("junk.img", std::vector<uint8_t>(4096, 'x'));
    // Larger than what the sockets' buffers take at once, for a camera on a
    // link slow enough that the upload's per-cent can be seen: the client
    // counts what the kernel took.
    const std::string large =
        WriteImage("large.img", devsim::BuildFirmware(DEV_TYPE_IPC, NEW_VERSION, 16 << 20));
    struct Case {
        const char* name;
        std::function<void(devsim::DeviceConfig&)> fault;
        const std::string* file;
        const char* failure;  // empty: a success
        // Empty where the camera stays away: there is then nothing to log in to, and the version
        // check is left out.
        std::string versionAfter;
    } cases[] = {
        {"a whole image",
         [](devsim::DeviceConfig& c) { c.faults.linkBytesPerSecond = 16 << 20; }, &large, "",
         NEW_VERSION},
        {"the image refused",
         [](devsim::DeviceConfig& c) { c.faults.onvifRefuseImage = true; }, &image,
         "its old firmware version V5.4.1", OLD_VERSION},
        {"the upload cut at 40%",
         [](devsim::DeviceConfig& c) { c.faults.onvifCutUploadAtPercent = 40; }, &image,
         "the upload of the image broke off", OLD_VERSION},
        {"a camera that never returns",
         [](devsim::DeviceConfig& c) { c.faults.neverReturnAfterUpgrade = true; }, &image,
         "did not come back within 3 s", ""},
        {"bytes that are no image", {}, &junk, "the device refused the image (HTTP 415)",
         OLD_VERSION},
    };
    int last = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int camera = AddCamera(++last, c.fault);
        COnvifProtocol protocol(Quick());
        auto session = LogIn(protocol, camera);
        ASSERT_TRUE(session) << session.reason;
        auto transfer = protocol.StartUpgrade(session.value->id, Record(Ip(camera)), c.file->c_str());
        ASSERT_TRUE(transfer) << transfer.reason;
        const Run run = Follow(protocol, *transfer.value);
        // Progress may pause or skip values but must not go back: 1, 40, 97 passes, 40, 1 does
        // not.
        EXPECT_TRUE(std::is_sorted(run.steps.begin(), run.steps.end()));
        if (*c.failure == '\0') {
            EXPECT_EQ(run.failure, "");
            ASSERT_FALSE(run.steps.empty());
            EXPECT_EQ(run.steps.back(), 100);
            // The upload's own per-cent went by on its way.
            EXPECT_TRUE(std::any_of(run.steps.begin(), run.steps.end(),
                                    [](int p) { return p > 1 && p < 95; }));
        } else {
            EXPECT_NE(run.failure.find(c.failure), std::string::npos) << run.failure;
            // A failure may come before any progress at all, but 100 must not have been shown,
            // since Follow takes it for success.
            EXPECT_TRUE(run.steps.empty() || run.steps.back() < 100);
        }
        // Closing is needed after a failure as well as after a success; from then on the id is
        // unknown and asking for its progress fails.
        EXPECT_TRUE(protocol.CloseUpgrade(*transfer.value));
        EXPECT_FALSE(protocol.UpgradeProgress(*transfer.value));
        if (!c.versionAfter.empty()) {
            // The camera may still be rebooting when the transfer ends, above all after a failure.
            // LogIn asks the emulator for the port, so the port must be bound again first.
            ASSERT_TRUE(m_emulator->WaitFor(
                camera,
                [](const devsim::DeviceSnapshot& s) {
                    return s.status == devsim::DeviceStatus::Running && s.boundHttpPort != 0;
                },
                20s));
            // A protocol without earlier sessions, so the version compared comes from a login made
            // after the upgrade.
            COnvifProtocol again;
            auto back = LogIn(again, camera);
            ASSERT_TRUE(back) << back.reason;
            EXPECT_EQ(FieldText(back.value->details.firmwareVersion), c.versionAfter);
        }
    }
}

TEST_F(OnvifBatchOperationsTest, ACameraWithOnlyTheMtomUpgradeIsRefusedAtTheStart) {
    const std::string image =
        WriteImage("ipc.img", devsim::BuildFirmware(DEV_TYPE_IPC, NEW_VERSION, 4096));
    const int camera =
        AddCamera(30, [](devsim::DeviceConfig& c) { c.faults.onvifMtomUpgradeOnly = true; });
    COnvifProtocol protocol(Quick());
    auto session = LogIn(protocol, camera);
    ASSERT_TRUE(session) << session.reason;
    auto transfer = protocol.StartUpgrade(session.value->id, Record(Ip(camera)), image.c_str());
    // The refusal comes from StartUpgrade itself, so there is no transfer to follow or close. Its
    // reason has to name the operation that the camera lacks.
    ASSERT_FALSE(transfer);
    EXPECT_NE(transfer.reason.find("UpgradeSystemFirmware"), std::string::npos) << transfer.reason;
    EXPECT_EQ(m_emulator->Snapshot(camera).config.version, OLD_VERSION);
}

TEST_F(OnvifBatchOperationsTest, ClosingAnUpgradeEndsItsWaitForTheCamera) {
    const std::string image =
        WriteImage("ipc.img", devsim::BuildFirmware(DEV_TYPE_IPC, NEW_VERSION, 1 << 20));
    const int camera =
        AddCamera(31, [](devsim::DeviceConfig& c) { c.faults.neverReturnAfterUpgrade = true; });
    // The wait for the camera would last minutes.
    OnvifTimings patient = Quick();
    // Replaces the 2 s of Quick(), which could run out by itself and hide a close that does not
    // interrupt the wait.
    patient.firmware.returnBound = std::chrono::minutes(10);
    COnvifProtocol protocol(patient);
    auto session = LogIn(protocol, camera);
    ASSERT_TRUE(session) << session.reason;
    auto transfer = protocol.StartUpgrade(session.value->id, Record(Ip(camera)), image.c_str());
    ASSERT_TRUE(transfer) << transfer.reason;
    int seen = 0;
    // Each wait starts from the value last seen. One that returns the same value has run out, and
    // the check below stops the test instead of letting it loop forever.
    while (seen < 97) {
        auto next = protocol.WaitUpgradeProgress(*transfer.value, seen, 30s, {});
        ASSERT_TRUE(next) << next.reason;
        ASSERT_NE(*next.value, seen) << "no progress within 30 s";
        seen = *next.value;
    }
    // Returns at once; a hang here ends the test by its time-out.
    EXPECT_TRUE(protocol.CloseUpgrade(*transfer.value));
    // The first close gave up the id, so a second one is refused.
    EXPECT_FALSE(protocol.CloseUpgrade(*transfer.value));
}

TEST_F(OnvifBatchOperationsTest, TheClockIsSetAndReadBackWithinTwoSeconds) {
    struct Case {
        const char* name;
        int64_t offsetSeconds;
        devsim::OnvifAuth auth;
        std::string ntp;
    } cases[] = {
        {"7 minutes behind", -420, devsim::OnvifAuth::UsernameToken, ""},
        {"an hour ahead, with an NTP server", 3600, devsim::OnvifAuth::UsernameToken, "127.0.0.1"},
        {"HTTP Digest, 45 s ahead", 45, devsim::OnvifAuth::HttpDigest, ""},
    };
    int last = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int camera = AddCamera(++last, [&](devsim::DeviceConfig& config) {
            config.onvif.clockOffsetSeconds = c.offsetSeconds;
            config.onvif.auth = c.auth;
        });
        COnvifProtocol protocol(Quick());
        auto session = LogIn(protocol, camera);
        ASSERT_TRUE(session) << session.reason;
        auto change = protocol.SetClock(session.value->id, c.ntp);
        ASSERT_TRUE(change) << change.reason;
        // `before` is the camera's offset ahead of any change, with its sign: for the camera 7
        // minutes behind, a value from -422 to -418 passes.
        EXPECT_NEAR(std::chrono::duration<double>(change.value->before).count(),
                    static_cast<double>(c.offsetSeconds), 2.0);
        EXPECT_LE(std::abs(change.value->after.count()), device::CLOCK_TOLERANCE.count());
        // The camera's own clock, not only our reading of it.
        EXPECT_LE(std::abs(m_emulator->Snapshot(camera).config.onvif.clockOffsetSeconds), 2);
        const auto lines = m_emulator->Operations(camera);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "ONVIF SetNTP " + c.ntp), c.ntp.empty() ? 0 : 1);
    }
}

TEST_F(OnvifBatchOperationsTest, AnNtpServerByNameChangesNothing) {
    const int camera = AddCamera(51, [](devsim::DeviceConfig& c) { c.onvif.clockOffsetSeconds = 90; });
    COnvifProtocol protocol(Quick());
    auto session = LogIn(protocol, camera);
    ASSERT_TRUE(session) << session.reason;
    auto change = protocol.SetClock(session.value->id, "ntp.example");
    EXPECT_FALSE(change);
    // Exactly 90, without a tolerance: the refusal must come before the clock is touched, not
    // after half of the work.
    EXPECT_EQ(m_emulator->Snapshot(camera).config.onvif.clockOffsetSeconds, 90);
}

// Success is judged by which password opens the camera, so the case whose SetUser is answered but
// ignored must end as a failure.
TEST_F(OnvifBatchOperationsTest, APasswordChangeHoldsOnlyOnceTheNewLoginWorks) {
    constexpr const char* NEW_PASSWORD = "N3w#Secret";
    struct Case {
        const char* name;
        devsim::OnvifAuth auth;
        bool ignoresSetUser;
    } cases[] = {
        {"UsernameToken", devsim::OnvifAuth::UsernameToken, false},
        {"HTTP Digest", devsim::OnvifAuth::HttpDigest, false},
        {"SetUser answered but not applied", devsim::OnvifAuth::UsernameToken, true},
    };
    int last = 60;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int camera = AddCamera(++last, [&](devsim::DeviceConfig& config) {
            config.onvif.auth = c.auth;
            config.faults.onvifIgnoreSetUser = c.ignoresSetUser;
        });
        COnvifProtocol protocol(Quick());
        auto session = LogIn(protocol, camera);
        ASSERT_TRUE(session) << session.reason;
        const device::Status changed = protocol.ChangePassword(session.value->id, NEW_PASSWORD);
        EXPECT_EQ(changed.ok, !c.ignoresSetUser) << changed.reason;
        // Both passwords are tried in every case, because exactly one of them may work. These
        // logins open sessions of their own and leave the first one to be checked below.
        auto withNew = LogIn(protocol, camera, NEW_PASSWORD);
        auto withOld = LogIn(protocol, camera, PASSWORD);
        if (c.ignoresSetUser) {
            EXPECT_NE(changed.reason.find("the old one still holds"), std::string::npos)
                << changed.reason;
            EXPECT_FALSE(withNew);
            EXPECT_TRUE(withOld) << withOld.reason;
            // After a failed change the old password still holds, so the session that uses it must
            // stay usable.
            EXPECT_TRUE(protocol.CheckStatus(session.value->id));
        } else {
            EXPECT_TRUE(withNew) << withNew.reason;
            ASSERT_FALSE(withOld);
            EXPECT_EQ(withOld.failure, device::Failure::WrongLogin);
            // The session logged in with the old password is spent.
            EXPECT_FALSE(protocol.CheckStatus(session.value->id));
        }
        // The new password is in no line the camera logged.
        for (const std::string& line : m_emulator->Operations(camera)) {
            EXPECT_EQ(line.find(NEW_PASSWORD), std::string::npos) << line;
        }
    }
}

}  // namespace
}  // namespace lt::onvifdevice
