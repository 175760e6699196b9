// The emulator's ONVIF cameras on loopback: WS-Discovery answers and
// announcements, both ways of logging in, the clock offset, address changes
// with their faults, and a slow device that holds up no other.

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <memory>

#include "devsim/emulator.h"
#include "devsim/firmware_image.h"
#include "devsim/tests/onvif_client.h"
#include "discovery/device_record.h"
#include "onvif/device_responses.h"
#include "onvif/discovery_messages.h"
#include "onvif/envelope_writer.h"

namespace lt::devsim::testing {
namespace {

using namespace std::chrono_literals;
using namespace lt::onvif;

// Runs one emulator per test on loopback and checks it from the client's side. A test adds its
// cameras first, then calls Start, because ports are picked at bind time and Url can only be built
// from a running device's snapshot. Requests go over real HTTP through Post, the reply is parsed,
// and the result is compared with what Snapshot, WaitFor or Operations report from inside. Each
// camera has its own 127.0.0.x address, so devices can be told apart by address alone.
class OnvifDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        EmulatorOptions options;
        options.discovery.bindAddress = "127.0.0.1";
        // Port 0 lets the kernel pick a free port, so test runs side by side do not collide. The
        // ONVIF port chosen this way is read back through OnvifDiscoveryPort().
        options.discovery.port = 0;
        options.discovery.replyMode = ReplyMode::Unicast;
        options.onvifDiscovery.bindAddress = "127.0.0.1";
        options.onvifDiscovery.port = 0;
        // Hello and Bye go to this test's own socket instead of the multicast group, so they can
        // be received with no multicast route on loopback.
        options.onvifDiscovery.announceAddress = "127.0.0.1";
        options.onvifDiscovery.announcePort = m_announcements.Port();
        // Built but not yet started: the tests still have devices to add.
        m_emulator = std::make_unique<Emulator>(options);
    }

    void Start() {
        std::string error;
        ASSERT_TRUE(m_emulator->Start(&error)) << error;
    }

    // An ONVIF-only camera with the defaults the tests rely on. The user name is not set here, so
    // the config's own default has to stay "admin", the name Signed logs in with. A test changes
    // the returned config for its faults before it passes it to Add.
    static DeviceConfig Camera(const std::string& ip, const std::string& name) {
        DeviceConfig config;
        config.protocols = Protocols::Onvif;
        config.ip = ip;
        // An ephemeral port again; the real one shows up as boundHttpPort in the snapshot, which
        // Url reads.
        config.httpPort = 0;
        // Short, so that a reboot fits well within the 10 s that WaitAt allows.
        config.rebootMs = 100;
        config.password = "secret";
        config.onvif.name = name;
        return config;
    }

    // Returns the index by which every other helper names the device. A refused config gives a
    // negative index, which is reported with the emulator's reason but does not end the test.
    int Add(const DeviceConfig& config) {
        std::string error;
        int index = m_emulator->AddDevice(config, &error);
        EXPECT_GE(index, 0) << error;
        return index;
    }

    // Takes a fresh snapshot at each call, so the URL follows a camera that has moved to another
    // address or port. Call it after Start, and again after each reboot, instead of keeping the
    // string.
    std::string Url(int device) const {
        DeviceSnapshot s = m_emulator->Snapshot(device);
        return "http://" + s.config.ip + ":" + std::to_string(s.boundHttpPort) +
               "/onvif/device_service";
    }

    // A request with a UsernameToken made by the host's clock plus `skew`.
    static std::string Signed(const DeviceOperation& operation, const std::string& password,
                              int64_t skew = 0) {
        // The creation time is hashed into the token's digest together with the nonce and the
        // password, so a device can judge the token's age by its own clock. For a camera running
        // 600 s behind, a skew of -600 gives a time it takes as current; with 0 the token seems to
        // come from ten minutes ahead.
        auto token = MakeUsernameToken("admin", password,
                                       QDateTime::currentDateTimeUtc().addSecs(skew));
        return WriteDeviceRequest(operation, token);
    }

    // The device's clock minus the host's, in whole seconds. A camera showing 12:00:00 while the
    // host has 12:10:00 gives -600. The host's time is taken after the reply has come in, so the
    // round trip lowers the result slightly and callers compare with a tolerance. A failed read is
    // recorded as a test failure and gives 0.
    int64_t ClockOffset(int device) const {
        auto reply = ParseGetSystemDateAndTimeResponse(
            Post(Url(device), WriteDeviceRequest(GetSystemDateAndTime{})).body);
        if (!reply || !std::holds_alternative<SystemDateAndTime>(*reply)) {
            ADD_FAILURE() << "no clock read";
            return 0;
        }
        return QDateTime::currentDateTimeUtc().secsTo(std::get<SystemDateAndTime>(*reply).utc);
    }

    // Waits for a camera that has come back, not merely one that is up. Before a reboot begins the
    // device is also Running and often at the expected address already, so without the reboot
    // count the wait could succeed too early. The count runs from the device's start, not from
    // this call.
    bool WaitAt(int device, const std::string& ip, int reboots) {
        return m_emulator->WaitFor(
            device,
            [&](const DeviceSnapshot& s) {
                return s.status == DeviceStatus::Running && s.rebootCount >= reboots &&
                       s.config.ip == ip;
            },
            10s);
    }

    // Declared before the emulator because SetUp needs its port, and so destroyed after it: the
    // port stays open while the emulator shuts down.
    DatagramSocket m_announcements;
    std::unique_ptr<Emulator> m_emulator;
};

// One Probe goes to a single port, yet each camera replies for itself, from its own address and
// with exactly one match. Silence is checked by the order of arrival and not by waiting for a
// timeout, which is why the two devices that must stay silent are added first.
TEST_F(OnvifDeviceTest, ProbeIsAnsweredByEachOnvifDeviceFromItsOwnAddress) {
    DeviceConfig silent = Camera("127.0.0.11", "Silent");
    silent.faults.silentToSearch = true;
    Add(silent);
    DeviceConfig native = Camera("127.0.0.12", "Native");
    // This one needs no fault to keep silent: a device that speaks only the native protocol has no
    // business with a WS-Discovery Probe.
    native.protocols = Protocols::Native;
    Add(native);
    int gate = Add(Camera("127.0.0.13", "Gate Cam"));
    DeviceConfig both = Camera("127.0.0.14", "Both");
    both.protocols = Protocols::Both;
    int dual = Add(both);
    Start();

    DatagramSocket client;
    Probe probe = MakeCameraProbe();
    client.SendTo(m_emulator->OnvifDiscoveryPort(), WriteProbe(probe));
    // Devices answer in their order, so a silent or native one that wrongly
    // answered would come first.
    std::string from;
    std::optional<std::string> first = client.Receive(&from);
    ASSERT_TRUE(first);
    EXPECT_EQ(from, "127.0.0.13");
    std::optional<ProbeMatches> matches = ParseProbeMatches(*first);
    ASSERT_TRUE(matches);
    // RelatesTo repeats the Probe's message id; it is how a client pairs an answer with its
    // question, since UDP itself does not.
    EXPECT_EQ(matches->relatesTo, probe.messageId);
    ASSERT_EQ(matches->matches.size(), 1u);
    const DiscoveryTarget& target = matches->matches[0];
    EXPECT_EQ(target.endpoint, m_emulator->Snapshot(gate).onvifEndpoint);
    // Scopes are URIs, so the space in "Gate Cam" has to survive being escaped by the device and
    // unescaped by the reader. The hardware was never set in Camera, so "TC100" is the config's
    // default.
    EXPECT_EQ(ScopeValue(target, "name"), "Gate Cam");
    EXPECT_EQ(ScopeValue(target, "hardware"), "TC100");
    ASSERT_EQ(target.xaddrs.size(), 1u);
    EXPECT_EQ(target.xaddrs[0], Url(gate));

    std::optional<std::string> second = client.Receive(&from);
    ASSERT_TRUE(second);
    EXPECT_EQ(from, "127.0.0.14");
    // A device that speaks both protocols has to answer here just as an ONVIF-only one does.
    EXPECT_EQ(ParseProbeMatches(*second)->matches[0].endpoint,
              m_emulator->Snapshot(dual).onvifEndpoint);

    // A Probe for a type the cameras lack, then one for any type: only the
    // second is answered, so the first answer to arrive is the second's.
    Probe printers{NewMessageId(), {{"http://schemas.xmlsoap.org/ws/2006/02/devprof", "Device"}}, {}};
    client.SendTo(m_emulator->OnvifDiscoveryPort(), WriteProbe(printers));
    // With neither types nor scopes a Probe matches every target. Both cameras answer it, and only
    // the first reply is read.
    Probe any{NewMessageId(), {}, {}};
    client.SendTo(m_emulator->OnvifDiscoveryPort(), WriteProbe(any));
    std::optional<std::string> next = client.Receive();
    ASSERT_TRUE(next);
    // Had a camera answered the first Probe, that reply would carry the other message id and fail
    // here.
    EXPECT_EQ(ParseProbeMatches(*next)->relatesTo, any.messageId);
}

// A single camera, so the announcements form one sequence: Hello, Bye, Hello, Bye. Each Receive
// takes the next one, hence a missing or doubled announcement would shift all the later checks.
TEST_F(OnvifDeviceTest, HelloAtStartAndAfterRebootByeWhenGoingDown) {
    int cam = Add(Camera("127.0.0.21", "Cam"));
    Start();
    // The endpoint is the camera's identity in WS-Discovery. It is read once, before the reboot,
    // and both the Hello and the Bye must carry it.
    std::string endpoint = m_emulator->Snapshot(cam).onvifEndpoint;
    std::optional<std::string> hello = m_announcements.Receive();
    ASSERT_TRUE(hello);
    std::optional<Hello> parsed = ParseHello(*hello);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->target.endpoint, endpoint);
    EXPECT_EQ(parsed->target.xaddrs, std::vector<std::string>{Url(cam)});

    m_emulator->Reboot(cam);
    std::optional<std::string> bye = m_announcements.Receive();
    ASSERT_TRUE(bye);
    ASSERT_TRUE(ParseBye(*bye));
    EXPECT_EQ(ParseBye(*bye)->endpoint, endpoint);
    hello = m_announcements.Receive();
    ASSERT_TRUE(hello);
    EXPECT_TRUE(ParseHello(*hello));

    // The second Hello has been read by now, so the camera is up again and has to say Bye when the
    // emulator stops.
    m_emulator->Stop();
    bye = m_announcements.Receive();
    ASSERT_TRUE(bye);
    EXPECT_TRUE(ParseBye(*bye));
}

// Each case changes one thing against a login that works: the clock the token is dated by, the
// password, the token itself or the device. The offset used for signing is the measured one, as a
// client that knows nothing of the config would do it.
TEST_F(OnvifDeviceTest, UsernameTokenMustBeMadeByTheDevicesClock) {
    DeviceConfig config = Camera("127.0.0.31", "Cam");
    // Ten minutes is more than the device tolerates between a token's time and its own clock, as
    // the second case shows.
    config.onvif.clockOffsetSeconds = -600;
    int cam = Add(config);
    DeviceConfig refusing = Camera("127.0.0.32", "Refusing");
    refusing.faults.rejectCredentials = true;
    int refuser = Add(refusing);
    Start();

    // The clock is read without a login.
    int64_t offset = ClockOffset(cam);
    // The margin covers the round trip and the rounding to whole seconds.
    EXPECT_NEAR(offset, -600, 5);

    // The refusing device has no clock offset, so its skew is 0 and only the fault can be the
    // cause of the refusal. The wrong password differs from the right one just in the case of its
    // first letter.
    struct {
        const char* name;
        int device;
        std::string password;
        int64_t skew;
        bool loggedIn;
    } cases[] = {
        {"by the device's clock", cam, "secret", offset, true},
        {"by the host's clock, ten minutes off", cam, "secret", 0, false},
        {"wrong password", cam, "Secret", offset, false},
        {"no token", cam, "", offset, false},
        {"a device that refuses every login", refuser, "secret", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty password stands for a request without any token, not for a token made with an
        // empty password.
        std::string request = c.password.empty() ? WriteDeviceRequest(GetDeviceInformation{})
                                                 : Signed(GetDeviceInformation{}, c.password, c.skew);
        HttpReply reply = Post(Url(c.device), request);
        // A fault parses as well, as the other alternative of the result, so this must hold for
        // refused logins too.
        auto info = ParseGetDeviceInformationResponse(reply.body);
        ASSERT_TRUE(info);
        if (c.loggedIn) {
            EXPECT_EQ(reply.status, 200);
            ASSERT_TRUE(std::holds_alternative<DeviceInformation>(*info));
            EXPECT_EQ(std::get<DeviceInformation>(*info).model, "TC100");
        } else {
            // SOAP over HTTP gives 400 for any fault of the sender, so the status alone does not
            // show that the login was the reason. The fault itself is therefore checked as well.
            EXPECT_EQ(reply.status, 400);
            ASSERT_TRUE(std::holds_alternative<SoapFault>(*info));
            EXPECT_TRUE(std::get<SoapFault>(*info).IsNotAuthorized());
        }
    }
}

// The request body never carries a UsernameToken here, so the HTTP login alone decides. Where a
// refused token gives a SOAP fault with 400, this device answers 401 with a challenge.
TEST_F(OnvifDeviceTest, HttpDigestDeviceChallengesAndTakesOnlyItsLogin) {
    DeviceConfig config = Camera("127.0.0.41", "Digest");
    config.onvif.auth = OnvifAuth::HttpDigest;
    int cam = Add(config);
    Start();
    std::string request = WriteDeviceRequest(GetNetworkInterfaces{});

    // Sent without a login, so that the bare challenge can be seen.
    HttpReply challenge = Post(Url(cam), request);
    EXPECT_EQ(challenge.status, 401);
    EXPECT_NE(challenge.authenticate.find("Digest"), std::string::npos) << challenge.authenticate;

    HttpReply wrong = Post(Url(cam), request, DigestLogin{"admin", "Secret"});
    EXPECT_EQ(wrong.status, 401);
    // The right password under another user's name must fail like a wrong password.
    HttpReply stranger = Post(Url(cam), request, DigestLogin{"root", "secret"});
    EXPECT_EQ(stranger.status, 401);

    HttpReply right = Post(Url(cam), request, DigestLogin{"admin", "secret"});
    EXPECT_EQ(right.status, 200);
    auto interfaces = ParseGetNetworkInterfacesResponse(right.body);
    ASSERT_TRUE(interfaces && std::holds_alternative<std::vector<NetworkInterface>>(*interfaces));
    const auto& list = std::get<std::vector<NetworkInterface>>(*interfaces);
    ASSERT_EQ(list.size(), 1u);
    // The MAC address must match the device's own config. Camera sets only the IP address, so the
    // prefix length of 24 is the device's default.
    EXPECT_EQ(list[0].hwAddress, m_emulator->Snapshot(cam).config.mac);
    EXPECT_EQ(list[0].manual, (std::vector<Ipv4Address>{{"127.0.0.41", 24}}));

    // The clock stays readable without a login, as a client needs it first.
    EXPECT_EQ(Post(Url(cam), WriteDeviceRequest(GetSystemDateAndTime{})).status, 200);
}

// Three cameras get the same request and treat it differently: one stores the address until it is
// told to reboot, one reboots by itself, and one accepts the request but keeps its old address.
// The answer alone does not tell them apart, so each is followed through its reboot.
TEST_F(OnvifDeviceTest, AddressChangeTakesEffectByItsRule) {
    DeviceConfig standard = Camera("127.0.0.51", "Standard");
    int waits = Add(standard);
    DeviceConfig selfReboot = Camera("127.0.0.52", "Self");
    selfReboot.faults.onvifRebootOnNetworkChange = true;
    int reboots = Add(selfReboot);
    DeviceConfig refusing = Camera("127.0.0.53", "Refusing");
    refusing.faults.onvifRefuseNetworkChange = true;
    int refuses = Add(refusing);
    Start();

    // Signed with no skew, as these cameras keep the host's time. On success the result holds
    // RebootNeeded as a bool, otherwise a SoapFault.
    auto change = [&](int device, const std::string& ip) {
        return ParseSetNetworkInterfacesResponse(
            Post(Url(device), Signed(SetNetworkInterfaces{"eth0", true, false, {{ip, 24}}}, "secret"))
                .body);
    };

    // RebootNeeded: the device stays until it is told to reboot.
    auto answer = change(waits, "127.0.0.61");
    ASSERT_TRUE(answer && std::holds_alternative<bool>(*answer));
    EXPECT_TRUE(std::get<bool>(*answer));
    EXPECT_EQ(Post(Url(waits), WriteDeviceRequest(GetSystemDateAndTime{})).status, 200);
    // The new address is only pending: config.ip keeps the old one until the reboot, so Url still
    // leads to the camera.
    EXPECT_EQ(m_emulator->Snapshot(waits).config.ip, "127.0.0.51");
    auto rebooting = ParseSystemRebootResponse(Post(Url(waits), Signed(SystemReboot{}, "secret")).body);
    ASSERT_TRUE(rebooting && std::holds_alternative<std::string>(*rebooting));
    ASSERT_TRUE(WaitAt(waits, "127.0.0.61", 1));
    EXPECT_EQ(Post(Url(waits), WriteDeviceRequest(GetSystemDateAndTime{})).status, 200);

    answer = change(reboots, "127.0.0.62");
    ASSERT_TRUE(answer && std::holds_alternative<bool>(*answer));
    // False means the client has nothing more to do; the reboot that follows is the device's own.
    EXPECT_FALSE(std::get<bool>(*answer));
    ASSERT_TRUE(WaitAt(reboots, "127.0.0.62", 1));

    // To the client this looks like an accepted change. The refusal shows only in the address the
    // camera comes back with and in its log.
    answer = change(refuses, "127.0.0.63");
    ASSERT_TRUE(answer && std::holds_alternative<bool>(*answer));
    // The address is the one it had all along, so the count of 1 is what makes this wait for the
    // reboot.
    ASSERT_TRUE(WaitAt(refuses, "127.0.0.53", 1));
    std::vector<std::string> operations = m_emulator->Operations(refuses);
    EXPECT_NE(std::find(operations.begin(), operations.end(), "ONVIF address change refused"),
              operations.end());

    // An interface that does not exist is refused, and nothing moves.
    auto bad = ParseSetNetworkInterfacesResponse(
        Post(Url(waits), Signed(SetNetworkInterfaces{"wlan9", true, false, {{"127.0.0.70", 24}}},
                                "secret"))
            .body);
    ASSERT_TRUE(bad && std::holds_alternative<SoapFault>(*bad));
    EXPECT_TRUE(std::get<SoapFault>(*bad).Has("InvalidArgVal"));
}

// Starts an hour ahead, sets the clock to the host's time, changes the password, then resets. The
// last login can only succeed if both the clock and the password are back at their configured
// values.
TEST_F(OnvifDeviceTest, ClockIsSetAndSoftResetKeepsTheAddress) {
    DeviceConfig config = Camera("127.0.0.71", "Clock");
    config.onvif.clockOffsetSeconds = 3600;
    int cam = Add(config);
    Start();
    SetSystemDateAndTime set{{false, false, "UTC0", QDateTime::currentDateTimeUtc()}};
    // The token is dated an hour ahead, by the clock the device still has, although the time it is
    // asked to set is the host's.
    auto done = ParseDoneResponse(Post(Url(cam), Signed(set, "secret", 3600)).body, set);
    ASSERT_TRUE(done && std::holds_alternative<Done>(*done));
    EXPECT_NEAR(ClockOffset(cam), 0, 5);

    // Changed directly in the emulator, to give the reset a login that it has to undo.
    m_emulator->SetCredentials(cam, "admin", "changed");
    // False asks for the soft reset, which leaves the network settings alone; the wait below
    // expects the same address.
    SetSystemFactoryDefault reset{false};
    // No skew any more, since the clock was set to the host's time above.
    done = ParseDoneResponse(Post(Url(cam), Signed(reset, "changed")).body, reset);
    ASSERT_TRUE(done && std::holds_alternative<Done>(*done));
    ASSERT_TRUE(WaitAt(cam, "127.0.0.71", 1));
    // Back to the factory login and clock, at the same address.
    auto info = ParseGetDeviceInformationResponse(
        Post(Url(cam), Signed(GetDeviceInformation{}, "secret", 3600)).body);
    // A token dated 3600 s ahead would be refused if the clock still agreed with the host's, so a
    // login here proves the clock's return along with the password's.
    ASSERT_TRUE(info);
    EXPECT_TRUE(std::holds_alternative<DeviceInformation>(*info));
}

// The HTTP status of an upload says little: the good camera and the refusing one both answer 200
// and both reboot. Only the version read after the reboot tells them apart, so each outcome is
// checked in that order.
TEST_F(OnvifDeviceTest, FirmwareUploadIsVerifiedByTheVersionAfterTheReboot) {
    int good = Add(Camera("127.0.0.101", "Good"));
    DeviceConfig refusing = Camera("127.0.0.102", "Refuses");
    refusing.faults.onvifRefuseImage = true;
    int refuses = Add(refusing);
    DeviceConfig cutting = Camera("127.0.0.103", "Cuts");
    cutting.faults.onvifCutUploadAtPercent = 40;
    int cuts = Add(cutting);
    DeviceConfig lost = Camera("127.0.0.104", "Lost");
    lost.faults.neverReturnAfterUpgrade = true;
    int gone = Add(lost);
    Start();
    // The version differs from the V1.0.0 the cameras start with, so a change can be seen.
    std::vector<uint8_t> image = BuildFirmware(DEV_TYPE_IPC, "V9.9.9", 1 << 20);
    std::string bytes(image.begin(), image.end());

    // The upgrade takes two steps: a signed SOAP request obtains an upload URI, then the raw image
    // is posted to that URI without a token. If no URI comes, the failure is recorded and an empty
    // reply returned.
    auto upgrade = [&](int device) {
        auto start = ParseStartFirmwareUpgradeResponse(
            Post(Url(device), Signed(StartFirmwareUpgrade{}, "secret")).body);
        if (!start || !std::holds_alternative<FirmwareUpload>(*start)) {
            ADD_FAILURE() << "no upload URI";
            return HttpReply{};
        }
        return Post(std::get<FirmwareUpload>(*start).uploadUri, bytes);
    };
    // Gives "none" when the device does not answer or refuses the login, so a comparison fails
    // with a readable value.
    auto version = [&](int device) {
        auto info = ParseGetDeviceInformationResponse(
            Post(Url(device), Signed(GetDeviceInformation{}, "secret")).body);
        return info && std::holds_alternative<DeviceInformation>(*info)
                   ? std::get<DeviceInformation>(*info).firmwareVersion
                   : std::string("none");
    };

    EXPECT_EQ(upgrade(good).status, 200);
    // The version can only be asked for once the camera is back, and the reboot count rules out
    // asking too early.
    ASSERT_TRUE(WaitAt(good, "127.0.0.101", 1));
    EXPECT_EQ(version(good), "V9.9.9");

    EXPECT_EQ(upgrade(refuses).status, 200);
    ASSERT_TRUE(WaitAt(refuses, "127.0.0.102", 1));
    EXPECT_EQ(version(refuses), "V1.0.0");

    // Status 0 is what Post reports when the connection ends without an HTTP answer.
    EXPECT_EQ(upgrade(cuts).status, 0) << "the connection was not cut";
    DeviceSnapshot cut = m_emulator->Snapshot(cuts);
    // The progress stays where the cut happened. No reboot follows, so the version can be read at
    // once, without waiting.
    EXPECT_EQ(cut.upgradePercent, 40);
    EXPECT_EQ(cut.rebootCount, 0);
    EXPECT_EQ(version(cuts), "V1.0.0");

    EXPECT_EQ(upgrade(gone).status, 200);
    // This camera never runs again, so WaitAt would time out; the Gone status is awaited instead.
    EXPECT_TRUE(m_emulator->WaitFor(
        gone, [](const DeviceSnapshot& s) { return s.status == DeviceStatus::Gone; }, 10s));

    // Bytes that are no image, and a path that was never handed out.
    auto start = ParseStartFirmwareUpgradeResponse(
        Post(Url(good), Signed(StartFirmwareUpgrade{}, "secret")).body);
    ASSERT_TRUE(start && std::holds_alternative<FirmwareUpload>(*start));
    // A body that is no firmware is turned down in the answer itself, unlike the refused image
    // above, which gets 200.
    EXPECT_EQ(Post(std::get<FirmwareUpload>(*start).uploadUri, std::string(5000, 'x')).status, 415);
    // A path not handed out is a SOAP request like any other: too large.
    EXPECT_EQ(Post(Url(good).substr(0, Url(good).rfind("/onvif/")) + "/onvif/firmware/0", bytes).status,
              413);
}

// An image is read beside the event thread; a device that goes down with
// half of one in (a reboot, or the emulator's stop) cuts it at once and
// neither waits for it nor is touched by it afterwards.
TEST_F(OnvifDeviceTest, AnUploadHalfInIsCutWhenTheDeviceGoesDown) {
    int rebooted = Add(Camera("127.0.0.121", "Rebooted"));
    int stopped = Add(Camera("127.0.0.122", "Stopped"));
    Start();
    const std::vector<uint8_t> image = BuildFirmware(DEV_TYPE_IPC, "V9.9.9", 1 << 20);

    // Sends the request's head and half of the image, then waits for the
    // device to show the upload running; the socket, or -1.
    auto halfIn = [&](int device) {
        // A raw socket is needed from here on, since Post would send the whole body. Only the URI
        // is fetched the usual way.
        auto start = ParseStartFirmwareUpgradeResponse(
            Post(Url(device), Signed(StartFirmwareUpgrade{}, "secret")).body);
        if (!start || !std::holds_alternative<FirmwareUpload>(*start)) {
            ADD_FAILURE() << "no upload URI";
            return -1;
        }
        // http://IP:PORT/PATH
        const std::string uri = std::get<FirmwareUpload>(*start).uploadUri;
        const size_t colon = uri.find(':', 7);
        const size_t slash = uri.find('/', colon);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(std::stoi(uri.substr(colon + 1))));
        inet_pton(AF_INET, uri.substr(7, colon - 7).c_str(), &address.sin_addr);
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ADD_FAILURE() << "no connection to " << uri;
            close(fd);
            return -1;
        }
        // Content-Length promises the whole image while only half follows, so the device is left
        // waiting for the rest.
        std::string head = "POST " + uri.substr(slash) + " HTTP/1.1\r\nHost: " +
                           uri.substr(7, slash - 7) +
                           "\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                           std::to_string(image.size()) + "\r\n\r\n";
        head.append(reinterpret_cast<const char*>(image.data()), image.size() / 2);
        // With MSG_NOSIGNAL a connection closed early makes send fail instead of killing the test
        // with SIGPIPE.
        EXPECT_EQ(send(fd, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
        // Sent bytes may still lie in the kernel's buffers. Without this wait the device could go
        // down before it had begun the upload, and the case would not be tested.
        EXPECT_TRUE(m_emulator->WaitFor(
            device, [](const DeviceSnapshot& s) { return s.upgradeRunning; }, 10s));
        return fd;
    };
    // True when the device closes the connection, with no answer.
    auto cut = [](int fd) {
        pollfd watched{fd, POLLIN, 0};
        char byte;
        // An answer would make recv return 1. An orderly close gives 0 and a reset gives -1, and
        // both count as cut; ten seconds of silence do not.
        bool closed = poll(&watched, 1, 10000) == 1 && recv(fd, &byte, 1, 0) <= 0;
        close(fd);
        return closed;
    };

    int first = halfIn(rebooted);
    ASSERT_GE(first, 0);
    m_emulator->Reboot(rebooted);
    EXPECT_TRUE(cut(first));
    ASSERT_TRUE(WaitAt(rebooted, "127.0.0.121", 1));
    DeviceSnapshot back = m_emulator->Snapshot(rebooted);
    // The version is still the default one, taken from a fresh config, so half an image has
    // changed nothing.
    EXPECT_EQ(back.config.version, Camera("", "").version);
    EXPECT_FALSE(back.upgradeRunning);

    int second = halfIn(stopped);
    ASSERT_GE(second, 0);
    // Stop has to return although the upload is still open; waiting for the missing half would
    // hang the test here.
    m_emulator->Stop();
    EXPECT_TRUE(cut(second));
}

// Both cameras answer SetUser with success, so the difference can only be found by logging in with
// the old and the new password.
TEST_F(OnvifDeviceTest, SetUserChangesTheLoginUnlessItIsIgnored) {
    int cam = Add(Camera("127.0.0.111", "Cam"));
    DeviceConfig ignoring = Camera("127.0.0.112", "Ignores");
    ignoring.faults.onvifIgnoreSetUser = true;
    int ignores = Add(ignoring);
    Start();
    // Any answer but the device's information, a fault included, counts as not logged in.
    auto loggedIn = [&](int device, const std::string& password) {
        auto info = ParseGetDeviceInformationResponse(
            Post(Url(device), Signed(GetDeviceInformation{}, password)).body);
        return info && std::holds_alternative<DeviceInformation>(*info);
    };
    for (int device : {cam, ignores}) {
        SetUser change{"admin", "N3w-pass", "Administrator"};
        // Signed with the old password, which is valid until the change has been applied.
        auto done = ParseDoneResponse(Post(Url(device), Signed(change, "secret")).body, change);
        ASSERT_TRUE(done && std::holds_alternative<Done>(*done));
    }
    EXPECT_TRUE(loggedIn(cam, "N3w-pass"));
    EXPECT_FALSE(loggedIn(cam, "secret"));
    // Accepted but not applied: only logging in again shows it.
    EXPECT_TRUE(loggedIn(ignores, "secret"));
    EXPECT_FALSE(loggedIn(ignores, "N3w-pass"));
    // No line of the log holds the password.
    for (const std::string& line : m_emulator->Operations(cam)) {
        EXPECT_EQ(line.find("N3w-pass"), std::string::npos) << line;
    }
    // Asked with the new password. The list must still hold one user: the change replaces the
    // login of "admin" and adds no second entry.
    auto users = ParseGetUsersResponse(Post(Url(cam), Signed(GetUsers{}, "N3w-pass")).body);
    ASSERT_TRUE(users && std::holds_alternative<std::vector<OnvifUser>>(*users));
    EXPECT_EQ(std::get<std::vector<OnvifUser>>(*users),
              (std::vector<OnvifUser>{{"admin", "Administrator"}}));
}

TEST_F(OnvifDeviceTest, SlowDeviceAnswersLateAndHoldsUpNoOther) {
    DeviceConfig late = Camera("127.0.0.81", "Late");
    late.faults.onvifDelayMs = 300;
    int lateCam = Add(late);
    // Slower than any test run: its answer never comes while the test looks.
    DeviceConfig stuck = Camera("127.0.0.82", "Stuck");
    // One hour in milliseconds.
    stuck.faults.onvifDelayMs = 3600000;
    int stuckCam = Add(stuck);
    int fastCam = Add(Camera("127.0.0.83", "Fast"));
    Start();
    std::string request = WriteDeviceRequest(GetSystemDateAndTime{});

    HttpReply answer = Post(Url(lateCam), request);
    EXPECT_EQ(answer.status, 200);
    EXPECT_TRUE(ParseGetSystemDateAndTimeResponse(answer.body));

    // Post blocks until the connection ends, so it runs on a thread of its own. It uses locals by
    // reference, which is fine because pending.get() below joins it before they go.
    std::future<HttpReply> pending = std::async(std::launch::async, [&] {
        return Post(Url(stuckCam), request);
    });
    // The stuck one has taken its request before the fast one is asked.
    ASSERT_TRUE(m_emulator->WaitFor(
        stuckCam, [](const DeviceSnapshot& s) { return s.operationCount > 0; }, 10s));
    HttpReply fast = Post(Url(fastCam), request);
    EXPECT_EQ(fast.status, 200);
    // A wait of zero only looks: timeout means the stuck camera has still not answered, although
    // the fast one already has.
    EXPECT_EQ(pending.wait_for(0s), std::future_status::timeout);
    // Going down closes the waiting connection: no answer, and no hang.
    m_emulator->Stop();
    EXPECT_EQ(pending.get().status, 0);
}

// Each request is stopped for a different reason, and the status shows which: the body is no XML,
// the method is wrong, the size is over the bound, or the SOAP is well formed but names an
// operation the camera does not serve. One device takes them all in turn.
TEST_F(OnvifDeviceTest, HostileRequestsAreRefusedAndTheDeviceGoesOn) {
    int cam = Add(Camera("127.0.0.91", "Cam"));
    Start();
    struct {
        const char* name;
        std::string body;
        std::string method;
        long status;
    } cases[] = {
        {"not XML", "GET / HTTP/1.0", "POST", 400},
        {"a GET", "", "GET", 405},
        {"a body over the bound", std::string(MAX_ENVELOPE_BYTES + 1, 'x'), "POST", 413},
        {"an operation no camera here has (the MTOM upgrade)",
         "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"><s:Body>"
         "<x:UpgradeSystemFirmware xmlns:x=\"http://www.onvif.org/ver10/device/wsdl\"/>"
         "</s:Body></s:Envelope>",
         "POST", 500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Post(Url(cam), c.body, std::nullopt, c.method).status, c.status);
    }
    // A normal request after all the refusals shows that the camera is still serving.
    EXPECT_EQ(Post(Url(cam), WriteDeviceRequest(GetSystemDateAndTime{})).status, 200);
}

}  // namespace
}  // namespace lt::devsim::testing
