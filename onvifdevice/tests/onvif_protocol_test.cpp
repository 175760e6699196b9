// The ONVIF protocol against the emulator's ONVIF cameras on loopback, with
// real threads: both ways of logging in, a clock far off, wrong logins, a
// slow camera, the keep-alive, network reads and changes (taken, taken by a
// reboot of the camera's own, refused), restart and restore.

#include <gtest/gtest.h>

#include <algorithm>
#include <future>

#include "devsim/emulator.h"
#include "device/tests/wait_until.h"
#include "discovery/device_record.h"
#include "onvifdevice/onvif_protocol.h"

namespace lt::onvifdevice {
namespace {

using namespace std::chrono_literals;
using discovery::FieldText;
using discovery::SetFieldText;
using lt::testing::WaitUntil;

// Exercises COnvifProtocol's sessions and device operations against an emulator started afresh for
// each test. A test builds a camera's configuration, adds it to the running emulator and logs in
// on the port the emulator reports; the session id from the login then serves the reads, changes
// and restarts. Afterwards the test looks from the other side, at the operation log for what was
// sent and at the snapshot for the state reached. After a reboot it has to wait until the camera
// is back, since the old session no longer works and a new login needs a bound port.
constexpr const char* PASSWORD = "Onvif#51";

class OnvifProtocolTest : public ::testing::Test {
protected:
    void SetUp() override {
        devsim::EmulatorOptions options;
        // Both kinds of discovery are off: the tests address their cameras directly and need no
        // announcements.
        options.discovery.enabled = false;
        options.onvifDiscovery.enabled = false;
        m_emulator = std::make_unique<devsim::Emulator>(options);
        ASSERT_TRUE(m_emulator->Start());
    }

    // The common starting point; a test changes the copy it gets before passing it to Add.
    static devsim::DeviceConfig Camera(const std::string& ip) {
        devsim::DeviceConfig config;
        config.protocols = devsim::Protocols::Onvif;
        config.ip = ip;
        // No fixed port is asked for, so cameras cannot collide with each other or with other
        // programs; the tests learn the real one through Port().
        config.httpPort = 0;
        config.rebootMs = 200;
        config.password = PASSWORD;
        config.mac = "00:1A:2B:3C:4D:" + std::to_string(10 + std::stoi(ip.substr(ip.rfind('.') + 1)) % 90);
        config.version = "V5.4.1";
        config.onvif.hardware = "TC200";
        config.onvif.serial = "SN-" + ip;
        return config;
    }

    int Add(const devsim::DeviceConfig& config) {
        std::string error;
        int index = m_emulator->AddDevice(config, &error);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a function that returns one. After a failure the test goes on with the negative index.
        EXPECT_GE(index, 0) << error;
        return index;
    }

    uint16_t Port(int device) const { return m_emulator->HttpPort(device); }

    // Takes the address and port from the emulator at the time of the call, so it also finds a
    // camera whose port changed with a reboot.
    device::Result<device::Session> LogIn(COnvifProtocol& protocol, int device,
                                          const char* password = PASSWORD) {
        const std::string ip = m_emulator->Snapshot(device).config.ip;
        return protocol.Login({ip.c_str(), Port(device), "admin", password});
    }

    // Matches a whole line, not a part of it. A negative check therefore rules out only that exact
    // text.
    bool Saw(int device, const std::string& line) const {
        auto lines = m_emulator->Operations(device);
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    // Waits up to 20 s for the camera to be reachable after `reboots` restarts, counted since it
    // was added. Without the count, a camera that has not yet gone down would pass at once, as it
    // is still running at its old address.
    bool BackAt(int device, const std::string& ip, int reboots) {
        return m_emulator->WaitFor(
            device,
            [&](const devsim::DeviceSnapshot& s) {
                return s.status == devsim::DeviceStatus::Running && s.config.ip == ip &&
                       s.rebootCount >= reboots && s.boundHttpPort != 0;
            },
            20s);
    }

    static DeviceRecord Record(const std::string& ip) {
        DeviceRecord record{};
        SetFieldText(record.ip, ip);
        record.devType = DEV_TYPE_IPC;
        return record;
    }

    // A short interval, so that a lost camera is noticed early in the 20 s that the tests wait.
    static OnvifTimings Quick() {
        OnvifTimings timings;
        timings.keepAliveEvery = 50ms;
        return timings;
    }

    std::unique_ptr<devsim::Emulator> m_emulator;
};

// A token login carries a time, so a camera far off our clock could take it for expired; these
// offsets show that the login allows for that.
TEST_F(OnvifProtocolTest, LogsInEitherWayWithTheCameraClockFarOff) {
    struct Case {
        const char* name;
        devsim::OnvifAuth auth;
        int64_t offsetSeconds;
    } cases[] = {
        {"token, 7 minutes behind", devsim::OnvifAuth::UsernameToken, -420},
        {"token, an hour ahead", devsim::OnvifAuth::UsernameToken, 3600},
        {"HTTP Digest, 45 s ahead", devsim::OnvifAuth::HttpDigest, 45},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        devsim::DeviceConfig config = Camera("127.0.0." + std::to_string(11 + n++));
        config.onvif.auth = c.auth;
        config.onvif.clockOffsetSeconds = c.offsetSeconds;
        const int camera = Add(config);
        COnvifProtocol protocol;
        auto session = LogIn(protocol, camera);
        ASSERT_TRUE(session) << session.reason;
        const _net_sdk_deviceinfo& details = session.value->details;
        EXPECT_EQ(details.deviceType, DEV_TYPE_IPC);
        EXPECT_EQ(FieldText(details.mac), config.mac);
        EXPECT_EQ(FieldText(details.firmwareVersion), "V5.4.1");
        EXPECT_EQ(FieldText(details.serialNumber), config.onvif.serial);
        EXPECT_EQ(FieldText(details.deviceName), "TC200");
        EXPECT_EQ(FieldText(details.hardwareVersion), "HW-1.0");
        auto identity = protocol.Identity(session.value->id);
        ASSERT_TRUE(identity);
        EXPECT_EQ(identity.value->information.manufacturer, "Trevisk Labs");
        EXPECT_EQ(identity.value->information.model, "TC200");
        EXPECT_EQ(identity.value->information.hardwareId, "HW-1.0");
        EXPECT_EQ(identity.value->mac, config.mac);
        auto offset = protocol.ClockOffset(session.value->id);
        ASSERT_TRUE(offset);
        // Wide enough for a slow machine, yet it still proves the offset was measured: for the
        // camera 45 s ahead only 15 to 75 passes, so an offset left at 0 would fail.
        EXPECT_NEAR(std::chrono::duration<double>(*offset.value).count(),
                    static_cast<double>(c.offsetSeconds), 30.0);
        EXPECT_TRUE(protocol.CheckStatus(session.value->id));
        EXPECT_TRUE(protocol.Logout(session.value->id));
    }
}

TEST_F(OnvifProtocolTest, AWrongLoginIsToldApartFromNoAnswer) {
    const int token = Add(Camera("127.0.0.21"));
    devsim::DeviceConfig digestConfig = Camera("127.0.0.22");
    digestConfig.onvif.auth = devsim::OnvifAuth::HttpDigest;
    const int digest = Add(digestConfig);
    devsim::DeviceConfig rejectingConfig = Camera("127.0.0.23");
    rejectingConfig.faults.rejectCredentials = true;
    const int rejecting = Add(rejectingConfig);
    // A port nobody listens on: the camera's, once it is gone for good.
    const int gone = Add(Camera("127.0.0.24"));
    // Read while the camera still runs; once it is down there is no bound port to ask for.
    const uint16_t gonePort = Port(gone);
    // Changes one fault in a copy of the current ones, so the others stay as they were. It must be
    // set before the reboot, which then does not end.
    devsim::Faults never = m_emulator->GetFaults(gone);
    never.neverReturnAfterUpgrade = true;
    m_emulator->SetFaults(gone, never);
    m_emulator->Reboot(gone);
    // Logging in before the camera has gone down could still succeed, and the last case would fail
    // by chance.
    ASSERT_TRUE(m_emulator->WaitFor(
        gone, [](const devsim::DeviceSnapshot& s) { return s.status != devsim::DeviceStatus::Running; },
        10s));

    COnvifProtocol protocol;
    struct Case {
        const char* name;
        std::string ip;
        uint16_t port;
        const char* password;
        // Wrong credentials and silence need different answers from a user, so the kind of failure
        // is compared and not just the fact of it.
        device::Failure failure;
    } cases[] = {
        {"token, wrong password", "127.0.0.21", Port(token), "guess", device::Failure::WrongLogin},
        {"Digest, wrong password", "127.0.0.22", Port(digest), "guess", device::Failure::WrongLogin},
        {"a camera refusing every login", "127.0.0.23", Port(rejecting), PASSWORD,
         device::Failure::WrongLogin},
        {"nobody there", "127.0.0.24", gonePort, PASSWORD, device::Failure::NoAnswer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto session = protocol.Login({c.ip.c_str(), c.port, "admin", c.password});
        ASSERT_FALSE(session);
        EXPECT_EQ(session.failure, c.failure) << session.reason;
        EXPECT_FALSE(session.reason.empty());
    }
    // Shows that the wrong password really reached the camera and was refused there.
    EXPECT_TRUE(Saw(token, "ONVIF GetDeviceInformation refused: not authorized"));
}

TEST_F(OnvifProtocolTest, ASlowCameraIsWaitedForWithinTheBound) {
    devsim::DeviceConfig config = Camera("127.0.0.31");
    // Lies between the two bounds tried here: the default one outlasts a delay of 1.5 s, the 300
    // ms below do not.
    config.faults.onvifDelayMs = 1500;
    const int slow = Add(config);
    COnvifProtocol patient;
    auto session = LogIn(patient, slow);
    ASSERT_TRUE(session) << session.reason;

    OnvifTimings impatient;
    impatient.exchange.total = 300ms;
    COnvifProtocol hurried(impatient);
    auto late = LogIn(hurried, slow);
    ASSERT_FALSE(late);
    EXPECT_EQ(late.failure, device::Failure::NoAnswer);
}

// Two sessions in one protocol, of which one loses its camera: the loss has to show in that
// session's status and nowhere else.
TEST_F(OnvifProtocolTest, TheKeepAliveFeedsTheStatusAndALostCameraGoesOffline) {
    devsim::DeviceConfig config = Camera("127.0.0.41");
    config.rebootMs = 60000;  // silent for the rest of the test
    const int camera = Add(config);
    const int other = Add(Camera("127.0.0.42"));
    COnvifProtocol protocol(Quick());
    auto session = LogIn(protocol, camera);
    auto second = LogIn(protocol, other);
    ASSERT_TRUE(session) << session.reason;
    ASSERT_TRUE(second) << second.reason;
    EXPECT_NE(session.value->id, second.value->id);
    // Emptied so that a line left over from the login cannot satisfy the search; what is found
    // next was sent without any call from the test.
    m_emulator->ClearOperations(camera);
    // The keep-alive asks for the clock, unauthenticated, on its own.
    ASSERT_TRUE(WaitUntil([&] { return Saw(camera, "ONVIF GetSystemDateAndTime"); }, 20s));
    EXPECT_TRUE(protocol.CheckStatus(session.value->id));

    m_emulator->Reboot(camera);
    // The status does not turn at the moment of the reboot but once the loss has been noticed, so
    // it is polled. The camera stays away for 60 s, so it cannot come back during this wait.
    ASSERT_TRUE(WaitUntil([&] { return !protocol.CheckStatus(session.value->id); }, 20s));
    const device::Status lost = protocol.CheckStatus(session.value->id);
    EXPECT_EQ(lost.failure, device::Failure::NoAnswer);
    // The other camera's session is untouched.
    m_emulator->ClearOperations(other);
    ASSERT_TRUE(WaitUntil([&] { return Saw(other, "ONVIF GetSystemDateAndTime"); }, 20s));
    EXPECT_TRUE(protocol.CheckStatus(second.value->id));

    // A session can be logged out though its camera is gone. That ends the id, so a second logout
    // and a status check both fail.
    EXPECT_TRUE(protocol.Logout(session.value->id));
    EXPECT_FALSE(protocol.Logout(session.value->id));
    EXPECT_FALSE(protocol.CheckStatus(session.value->id));
}

TEST_F(OnvifProtocolTest, AbandonedLoginsEndAtOnce) {
    devsim::DeviceConfig config = Camera("127.0.0.43");
    config.faults.onvifDelayMs = 60000;
    const int hung = Add(config);
    COnvifProtocol protocol;
    // Must be declared after `protocol`: the future of std::async waits for its thread when
    // destroyed, so even if an assertion below fails, the login has ended before the protocol goes
    // away.
    auto login = std::async(std::launch::async, [&] { return LogIn(protocol, hung); });
    // Whether the login is already waiting for the camera or not yet
    // begun, it ends now.
    protocol.AbandonLogins();
    // Far below the camera's delay and the exchange bound.
    ASSERT_EQ(login.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(login.get());
    // Abandoning is lasting: a later login on the same protocol fails too, even with a camera that
    // answers normally.
    EXPECT_FALSE(LogIn(protocol, Add(Camera("127.0.0.44"))));
}

TEST_F(OnvifProtocolTest, ReadsTheNetworkValues) {
    devsim::DeviceConfig config = Camera("127.0.0.51");
    config.mask = "255.255.0.0";
    config.gateway = "127.0.0.1";
    config.dns = "127.0.0.53";
    const int camera = Add(config);
    COnvifProtocol protocol;
    auto session = LogIn(protocol, camera);
    ASSERT_TRUE(session) << session.reason;
    DeviceRecord record = Record("127.0.0.51");
    // The camera's configuration is given no such value, so finding 6000 in the result shows that
    // the data port is carried over from the record.
    record.dataPort = 6000;
    auto params = protocol.ReadNetwork(session.value->id, record);
    ASSERT_TRUE(params) << params.reason;
    EXPECT_EQ(FieldText(params.value->ip), "127.0.0.51");
    EXPECT_EQ(FieldText(params.value->subMask), "255.255.0.0");
    EXPECT_EQ(FieldText(params.value->gateway), "127.0.0.1");
    EXPECT_EQ(FieldText(params.value->dnsServer), "127.0.0.53");
    EXPECT_EQ(params.value->httpPort, Port(camera));
    EXPECT_EQ(params.value->dataPort, 6000);
}

// A successful write means that the camera took the requests, not that it moved: the refusing
// camera counts as done too, and only where it is found afterwards tells the difference.
TEST_F(OnvifProtocolTest, ANetworkChangeTakesTheCameraToItsNewAddress) {
    struct Case {
        const char* name;
        bool rebootsByItself;
        bool refuses;
        const char* oldIp;
        const char* newIp;
    } cases[] = {
        {"RebootNeeded, then our SystemReboot", false, false, "127.0.0.61", "127.0.0.71"},
        {"the camera reboots by itself", true, false, "127.0.0.62", "127.0.0.72"},
        {"the camera refuses: back at its old address", false, true, "127.0.0.63", "127.0.0.73"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        devsim::DeviceConfig config = Camera(c.oldIp);
        config.faults.onvifRebootOnNetworkChange = c.rebootsByItself;
        config.faults.onvifRefuseNetworkChange = c.refuses;
        const int camera = Add(config);
        COnvifProtocol protocol;
        auto session = LogIn(protocol, camera);
        ASSERT_TRUE(session) << session.reason;
        const DeviceRecord record = Record(c.oldIp);
        auto current = protocol.ReadNetwork(session.value->id, record);
        ASSERT_TRUE(current) << current.reason;
        // Starts from the values just read, so that the fields not changed here, such as the
        // gateway and the port, go back as they were.
        NetworkParams params = *current.value;
        SetFieldText(params.ip, c.newIp);
        SetFieldText(params.subMask, "255.255.0.0");
        SetFieldText(params.dnsServer, "127.0.0.54");
        // The callback must run exactly once in each case, whether the camera reboots by itself or
        // is told to.
        int writtenCalls = 0;
        const device::Status done =
            protocol.WriteNetwork(session.value->id, record, params, [&] { ++writtenCalls; });
        ASSERT_TRUE(done) << done.reason;
        EXPECT_EQ(writtenCalls, 1);
        EXPECT_TRUE(Saw(camera, std::string("ONVIF SetNetworkInterfaces ") + c.newIp + "/16"));
        EXPECT_TRUE(Saw(camera, "ONVIF SetDNS 127.0.0.54"));
        // Only a camera that waits for it is told to reboot.
        EXPECT_EQ(Saw(camera, "ONVIF SystemReboot"), !c.rebootsByItself && !c.refuses);
        // The session belongs to the camera as it was before the change, so it ends even where the
        // old address is kept.
        EXPECT_FALSE(protocol.CheckStatus(session.value->id));

        // One reboot is expected in all three cases, since the refusing camera also restarts
        // before it is found at its old address.
        const std::string expected = c.refuses ? c.oldIp : c.newIp;
        ASSERT_TRUE(BackAt(camera, expected, 1));
        auto again = protocol.Login({expected.c_str(), Port(camera), "admin", PASSWORD});
        ASSERT_TRUE(again) << again.reason;
        // The same MAC shows that the camera at the expected address is the one that was changed.
        EXPECT_EQ(FieldText(again.value->details.mac), config.mac);
        auto after = protocol.ReadNetwork(again.value->id, Record(expected));
        ASSERT_TRUE(after) << after.reason;
        EXPECT_EQ(FieldText(after.value->ip), expected);
        // The name server holds even in the refused case: the refusal concerns the address alone.
        EXPECT_EQ(FieldText(after.value->dnsServer), "127.0.0.54");
    }
}

TEST_F(OnvifProtocolTest, ANewHttpPortIsTakenAtTheReboot) {
    const int camera = Add(Camera("127.0.0.64"));
    COnvifProtocol protocol;
    auto session = LogIn(protocol, camera);
    ASSERT_TRUE(session) << session.reason;
    const DeviceRecord record = Record("127.0.0.64");
    auto current = protocol.ReadNetwork(session.value->id, record);
    ASSERT_TRUE(current) << current.reason;
    NetworkParams params = *current.value;
    // Picks a port that surely differs from the current one: 18080, or 18081 if the camera happens
    // to be on 18080. With an equal port there would be no change to write.
    params.httpPort = static_cast<uint16_t>(Port(camera) == 18080 ? 18081 : 18080);
    ASSERT_TRUE(protocol.WriteNetwork(session.value->id, record, params, [] {}));
    EXPECT_TRUE(Saw(camera, "ONVIF SetNetworkProtocols HTTP " + std::to_string(params.httpPort)));
    EXPECT_TRUE(Saw(camera, "ONVIF SystemReboot"));
    // The address and mask are as they were read, so nothing is sent for them; only the changed
    // port goes out.
    EXPECT_FALSE(Saw(camera, "ONVIF SetNetworkInterfaces 127.0.0.64/24"));
    ASSERT_TRUE(BackAt(camera, "127.0.0.64", 1));
    EXPECT_EQ(Port(camera), params.httpPort);
}

TEST_F(OnvifProtocolTest, AnUnwritableChangeSendsNothing) {
    const int camera = Add(Camera("127.0.0.65"));
    COnvifProtocol protocol;
    auto session = LogIn(protocol, camera);
    ASSERT_TRUE(session) << session.reason;
    const DeviceRecord record = Record("127.0.0.65");
    auto current = protocol.ReadNetwork(session.value->id, record);
    ASSERT_TRUE(current);
    NetworkParams params = *current.value;
    SetFieldText(params.ip, "127.0.0.75");
    // The ones of this mask are not in one run: 8 ones, 8 zeros, then 8 ones again. No prefix
    // length can express it, so the change cannot be sent.
    SetFieldText(params.subMask, "255.0.255.0");
    // Leaves only what the write itself sends in the log for the loop below.
    m_emulator->ClearOperations(camera);
    bool written = false;
    const device::Status refused =
        protocol.WriteNetwork(session.value->id, record, params, [&] { written = true; });
    EXPECT_FALSE(refused);
    // The callback stands for a change that went out, so a refusal ahead of sending must not call
    // it.
    EXPECT_FALSE(written);
    for (const std::string& line : m_emulator->Operations(camera)) {
        // With position 0, rfind tests the beginning of the line alone: "ONVIF SetDNS" gives 0 and
        // fails, a read such as "ONVIF GetDNS" gives npos and passes.
        EXPECT_EQ(line.rfind("ONVIF Set", 0), std::string::npos) << line;
    }
    // Unlike a change that was written, a refused one leaves the session in use.
    EXPECT_TRUE(protocol.CheckStatus(session.value->id));
}

TEST_F(OnvifProtocolTest, RestartAndSoftRestore) {
    devsim::DeviceConfig config = Camera("127.0.0.81");
    const int camera = Add(config);
    COnvifProtocol protocol;

    auto session = LogIn(protocol, camera);
    ASSERT_TRUE(session) << session.reason;
    ASSERT_TRUE(protocol.Restart(session.value->id, Record("127.0.0.81")));
    EXPECT_TRUE(Saw(camera, "ONVIF SystemReboot"));
    // The restart spends the session at once, before the camera is back, so the second half needs
    // a new login.
    EXPECT_FALSE(protocol.CheckStatus(session.value->id));
    ASSERT_TRUE(BackAt(camera, "127.0.0.81", 1));
    (void)protocol.Logout(session.value->id);

    // A changed login goes back to the factory one; the address stays.
    m_emulator->SetCredentials(camera, "admin", "changed");
    session = LogIn(protocol, camera, "changed");
    ASSERT_TRUE(session) << session.reason;
    ASSERT_TRUE(protocol.RestoreDefaults(session.value->id, Record("127.0.0.81")));
    EXPECT_TRUE(Saw(camera, "ONVIF SetSystemFactoryDefault Soft"));
    // Two, because the count goes on from the restart above; with 1 the wait could end before the
    // restore had rebooted the camera.
    ASSERT_TRUE(BackAt(camera, "127.0.0.81", 2));
    // The factory login is the one the camera was configured with, so PASSWORD works again in
    // place of "changed".
    EXPECT_TRUE(LogIn(protocol, camera, PASSWORD));
}

}  // namespace
}  // namespace lt::onvifdevice
