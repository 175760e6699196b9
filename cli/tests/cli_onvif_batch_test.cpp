// lan-trevisk-cli's upgrade, set-time and set-password on ONVIF cameras: the
// real program against emulated cameras on loopback, in this test's own
// network namespace (scripts/netns-run). One file per model, the emulator's
// firmware faults, clocks far off set and read back, a password change the
// camera only pretends to take, and native devices reported unsupported.

#include <gtest/gtest.h>

#include <QJsonObject>
#include <QTemporaryDir>
#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "cli/tests/cli_json.h"
#include "cli/tests/cli_process.h"
#include "devsim/emulator.h"
#include "devsim/firmware_image.h"
#include "devsim/tests/onvif_cameras_fixture.h"

namespace lt::cli::testing {
namespace {

using lt::devsim::DeviceConfig;

constexpr const char* PASSWORD = "Onvif#7";
// Handed to the program as its environment, so most runs here need no password on standard input.
const std::string PASSWORD_ENV = std::string("LAN_TREVISK_PASSWORD=") + PASSWORD;
// Cameras start with the old version and the image carries the new one, so a camera's version
// tells whether the image was installed.
constexpr const char* OLD_VERSION = "V5.4.1";
constexpr const char* NEW_VERSION = "V5.6.0";

std::string Text(const QJsonObject& device, const char* key) {
    return device[key].toString().toStdString();
}

// Gives each test an image file of its own and cameras that differ only where the test says so.
// The folder and the image in it are removed with the fixture.
class CliOnvifBatchTest : public devsim::testing::OnvifCamerasTest {
protected:
    void SetUp() override {
        OnvifCamerasTest::SetUp();
        ASSERT_TRUE(m_folder.isValid());
        m_image = m_folder.filePath("camera.img").toStdString();
        const auto bytes = devsim::BuildFirmware(DEV_TYPE_IPC, NEW_VERSION, 1 << 20);
        // The stream is a temporary, closed at the end of this statement, so the image is complete
        // on disk before a test starts the program.
        std::ofstream(m_image, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // Adds a camera with this suite's defaults and returns the number by which the emulator knows
    // it. `adjust` runs last so that it can override a default, as the tests with a TC300 do.
    int Add(const std::string& ip, const std::function<void(DeviceConfig&)>& adjust = {}) {
        return AddCamera(ip, PASSWORD, [&](DeviceConfig& config) {
            config.installMs = 200;
            config.rebootMs = 1500;
            config.version = OLD_VERSION;
            config.onvif.hardware = "TC200";
            if (adjust) adjust(config);
        });
    }

    QTemporaryDir m_folder;
    std::string m_image;
};

// One run over four cameras: one that takes the image, one that refuses it, one that breaks the
// upload off at 40 percent and one of another model. The failures must neither stop the good
// camera's upgrade nor be reported in the same words.
TEST_F(CliOnvifBatchTest, UpgradeSendsTheFileToItsModelOnlyAndTellsEachFailure) {
    const int good = Add("127.0.0.61");
    const int refusing = Add("127.0.0.62", [](DeviceConfig& c) { c.faults.onvifRefuseImage = true; });
    const int cut = Add("127.0.0.63", [](DeviceConfig& c) { c.faults.onvifCutUploadAtPercent = 40; });
    const int otherModel = Add("127.0.0.64", [](DeviceConfig& c) { c.onvif.hardware = "TC300"; });
    CliResult result = RunCli({"upgrade", "--json", "--protocol", "onvif", "--file", m_image,
                               "--model", "TC200", Named(good), Named(refusing), Named(cut),
                               Named(otherModel)},
                              "", {PASSWORD_ENV});
    // One failed device is enough for status 1, even though the first camera is upgraded.
    EXPECT_EQ(result.status, 1) << result.err;
    auto devices = ByAddress(JsonOf(result.out));
    struct Case {
        int camera;
        bool ok;
        const char* error;  // a part of it
        const char* versionOnDevice;
    } cases[] = {
        {good, true, "", NEW_VERSION},
        {refusing, false, "its old firmware version V5.4.1", OLD_VERSION},
        {cut, false, "the upload of the image broke off", OLD_VERSION},
        {otherModel, false, "the file is for model TC200; this device is model TC300", OLD_VERSION},
    };
    // The error is compared by a part of it. An empty part is found in any text, so the good
    // camera's row asks nothing of its error.
    for (const Case& c : cases) {
        SCOPED_TRACE(Named(c.camera));
        const QJsonObject device = devices[Named(c.camera)];
        EXPECT_EQ(device["ok"].toBool(), c.ok) << Text(device, "error");
        EXPECT_NE(Text(device, "error").find(c.error), std::string::npos) << Text(device, "error");
        EXPECT_EQ(Text(device, "versionBefore"), OLD_VERSION);
        // Read from the emulator rather than from the program's report, so a success that is only
        // claimed would show.
        EXPECT_EQ(m_emulator->Snapshot(c.camera).config.version, c.versionOnDevice);
    }
    EXPECT_EQ(Text(devices[Named(good)], "versionAfter"), NEW_VERSION);
    // The model must be compared before the transfer starts: the camera of the other model never
    // gets the request that opens an upgrade.
    EXPECT_FALSE(Saw(otherModel, "ONVIF StartFirmwareUpgrade"));
}

// Three runs over the same cameras. The first two must be refused as a whole and leave every
// camera alone; the last one, with one model and one maker, must go through.
TEST_F(CliOnvifBatchTest, AnyModelIsOneModelOrNoneGetsTheFile) {
    const int first = Add("127.0.0.71");
    const int second = Add("127.0.0.72");
    const int other = Add("127.0.0.73", [](DeviceConfig& c) { c.onvif.hardware = "TC300"; });
    // Two cameras are TC200 and one is TC300, which makes the "2 models" of the message.
    // --yes-any-model spares naming the model but does not allow a mix.
    CliResult mixed = RunCli({"upgrade", "--json", "--protocol", "onvif", "--file", m_image,
                              "--yes-any-model", Named(first), Named(second), Named(other)},
                             "", {PASSWORD_ENV});
    EXPECT_EQ(mixed.status, 1) << mixed.err;
    // All devices are expected to fail, the two of the same model included: no majority is picked.
    for (const auto& [address, device] : ByAddress(JsonOf(mixed.out))) {
        SCOPED_TRACE(address);
        EXPECT_FALSE(device["ok"].toBool());
        EXPECT_NE(Text(device, "error").find("the devices are of 2 models"), std::string::npos)
            << Text(device, "error");
    }
    for (int camera : {first, second, other}) {
        EXPECT_FALSE(Saw(camera, "ONVIF StartFirmwareUpgrade"));
    }

    // One model's name used by two makers is two models.
    const int otherMaker = Add("127.0.0.74", [](DeviceConfig& c) { c.onvif.manufacturer = "Other Labs"; });
    // Both cameras are TC200 and so match --model; only the manufacturer differs, and that alone
    // must stop the file for both.
    CliResult makers = RunCli({"upgrade", "--json", "--protocol", "onvif", "--file", m_image,
                               "--model", "TC200", Named(first), Named(otherMaker)},
                              "", {PASSWORD_ENV});
    EXPECT_EQ(makers.status, 1) << makers.err;
    for (const auto& [address, device] : ByAddress(JsonOf(makers.out))) {
        SCOPED_TRACE(address);
        EXPECT_NE(Text(device, "error").find("one file goes to one model of one maker"),
                  std::string::npos)
            << Text(device, "error");
    }
    EXPECT_FALSE(Saw(first, "ONVIF StartFirmwareUpgrade"));
    EXPECT_FALSE(Saw(otherMaker, "ONVIF StartFirmwareUpgrade"));

    // The same two cameras that were refused beside the third one now pass. Their version is still
    // the old one at this point, so the new one can only come from this run.
    CliResult one = RunCli({"upgrade", "--protocol", "onvif", "--file", m_image,
                            "--yes-any-model", Named(first), Named(second)},
                           "", {PASSWORD_ENV});
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(m_emulator->Snapshot(first).config.version, NEW_VERSION);
    EXPECT_EQ(m_emulator->Snapshot(second).config.version, NEW_VERSION);
}

// Mistakes in the command line must be found before any device is contacted. They end with status
// 2, apart from the 1 of a run in which a device failed.
TEST_F(CliOnvifBatchTest, WrongUsageSendsNothing) {
    const int camera = Add("127.0.0.75");
    struct Case {
        const char* name;
        std::vector<std::string> args;
    } cases[] = {
        {"an ONVIF upgrade without a model",
         {"upgrade", "--protocol", "onvif", "--file", m_image, Named(camera)}},
        {"both ways of naming the model",
         {"upgrade", "--protocol", "onvif", "--file", m_image, "--model", "TC200",
          "--yes-any-model", Named(camera)}},
        {"a model for native devices", {"upgrade", "--file", m_image, "--model", "TC200", Named(camera)}},
        {"set-password without standard input", {"set-password", "--protocol", "onvif", Named(camera)}},
        {"an NTP server by name", {"set-time", "--protocol", "onvif", "--ntp", "pool", Named(camera)}},
    };
    // Standard input is empty and the password is in the environment, so a missing password is not
    // what the ONVIF upgrade cases fail on.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RunCli(c.args, "", {PASSWORD_ENV}).status, 2);
    }
    // One camera serves all the cases and must have nothing to show at the end, not even a login.
    EXPECT_TRUE(m_emulator->Operations(camera).empty());
}

// One clock is seven minutes behind and one 45 seconds ahead, so the correction is tried in both
// directions. The second camera also uses HTTP digest, which covers the other way of logging in.
TEST_F(CliOnvifBatchTest, SetTimeBringsEveryClockWithinTwoSeconds) {
    const int behind = Add("127.0.0.81", [](DeviceConfig& c) { c.onvif.clockOffsetSeconds = -420; });
    const int ahead = Add("127.0.0.82", [](DeviceConfig& c) {
        c.onvif.auth = devsim::OnvifAuth::HttpDigest;
        c.onvif.clockOffsetSeconds = 45;
    });
    CliResult result = RunCli({"set-time", "--json", "--protocol", "onvif", "--ntp", "127.0.0.1",
                               Named(behind), Named(ahead)},
                              "", {PASSWORD_ENV});
    EXPECT_EQ(result.status, 0) << result.err;
    auto devices = ByAddress(JsonOf(result.out));
    // Each camera is paired with the offset it was set up with, which the run must report as the
    // one before the change.
    for (auto [camera, offset] : {std::pair{behind, -420.0}, std::pair{ahead, 45.0}}) {
        SCOPED_TRACE(Named(camera));
        const QJsonObject device = devices[Named(camera)];
        EXPECT_TRUE(device["ok"].toBool()) << Text(device, "error");
        // The sign counts here: -419.2 passes for the first camera and 420 does not. The two
        // seconds leave room for the time the requests take.
        EXPECT_NEAR(device["offsetBefore"].toDouble(), offset, 2.0);
        EXPECT_LE(std::abs(device["offsetAfter"].toDouble()), 2.0);
        // The camera's own clock is checked as well, since offsetAfter is only what the program
        // says about it.
        EXPECT_LE(std::abs(m_emulator->Snapshot(camera).config.onvif.clockOffsetSeconds), 2);
        EXPECT_TRUE(Saw(camera, "ONVIF SetNTP 127.0.0.1"));
    }
}

// Uses the emulator directly, because Add makes ONVIF cameras. Both commands must name the device
// unsupported and count it as failed.
TEST_F(CliOnvifBatchTest, NativeDevicesHaveNoClockOrPasswordOperation) {
    DeviceConfig native;
    native.ip = "127.0.0.85";
    // Port 0 lets the system choose a free one; the port really bound is read back below to name
    // the device.
    native.dataPort = 0;
    native.httpPort = 0;
    native.password = PASSWORD;
    std::string error;
    const int recorder = m_emulator->AddDevice(native, &error);
    ASSERT_GE(recorder, 0) << error;
    // Serves both as the argument on the command line and as the key of the device in the report,
    // which uses the address as it was written.
    const std::string named =
        native.ip + ":" + std::to_string(m_emulator->Snapshot(recorder).boundDataPort);
    struct Case {
        std::vector<std::string> args;
        std::string input;
        const char* error;
    } cases[] = {
        {{"set-time", "--json", named}, "", "unsupported: the device's protocol has no clock operation"},
        {{"set-password", "--json", "--password-stdin", named}, "N3w#pass\n" + std::string(PASSWORD) + "\n",
         "unsupported: the device's protocol has no password operation"},
    };
    // set-password reads two lines from standard input, first the new password and then the
    // current one; set-time gets its password from the environment.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        CliResult result = RunCli(c.args, c.input, {PASSWORD_ENV});
        EXPECT_EQ(result.status, 1) << result.err;
        const QJsonObject device = ByAddress(JsonOf(result.out))[named];
        // The whole text is compared here, not a part, so a change of the wording in
        // RunSettingsCommand has to be made here too.
        EXPECT_EQ(Text(device, "error"), c.error);
        EXPECT_TRUE(device["unsupported"].toBool());
    }
}

// One camera takes the new password and one accepts the request but keeps the old password. The
// run must tell them apart, and real logins afterwards confirm what it reported.
TEST_F(CliOnvifBatchTest, SetPasswordHoldsOnlyWhereTheNewLoginWorks) {
    const std::string newPassword = "N3w#Secret";
    const int taking = Add("127.0.0.91");
    const int ignoring = Add("127.0.0.92", [](DeviceConfig& c) { c.faults.onvifIgnoreSetUser = true; });
    // No environment is passed: both passwords come from standard input, the new one first.
    CliResult result = RunCli({"set-password", "--json", "--protocol", "onvif", "--password-stdin",
                               Named(taking), Named(ignoring)},
                              newPassword + "\n" + PASSWORD + "\n");
    EXPECT_EQ(result.status, 1) << result.err;
    auto devices = ByAddress(JsonOf(result.out));
    EXPECT_TRUE(devices[Named(taking)]["ok"].toBool()) << Text(devices[Named(taking)], "error");
    // The camera gave no refusal, so this error can only come from trying out the password after
    // the change.
    EXPECT_NE(Text(devices[Named(ignoring)], "error").find("the old one still holds"),
              std::string::npos)
        << Text(devices[Named(ignoring)], "error");
    // The new password must not show up in the report or in the messages, in the failing case
    // either.
    EXPECT_EQ(result.out.find(newPassword), std::string::npos);
    EXPECT_EQ(result.err.find(newPassword), std::string::npos);

    // Each camera now wants the password the run says it has.
    struct Case {
        int camera;
        std::string password;
        int status;
    } logins[] = {
        {taking, newPassword, 0},
        {taking, PASSWORD, 1},
        {ignoring, PASSWORD, 0},
    };
    // The second row shows that the old password stopped working on the changed camera; without
    // it, a camera accepting both would pass.
    for (const Case& c : logins) {
        SCOPED_TRACE(Named(c.camera) + " with " + c.password);
        // `info` reads a single line, the password to log in with, unlike the two lines of
        // set-password.
        EXPECT_EQ(RunCli({"info", "--protocol", "onvif", "--password-stdin", Named(c.camera)},
                         c.password + "\n")
                      .status,
                  c.status);
    }
}

}  // namespace
}  // namespace lt::cli::testing
