// The SDK against the in-process device emulator on loopback.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "devsim/emulator.h"
#include "devsim/firmware_image.h"
#include "sdk/net_sdk.h"
#include "sdk/tests/fake_device.h"

namespace {

using namespace std::chrono_literals;
using lt::devsim::DeviceConfig;
using lt::devsim::DeviceSnapshot;
using lt::devsim::DeviceStatus;
using lt::devsim::Emulator;
using lt::devsim::EmulatorOptions;
using lt::devsim::Faults;
using lt::sdktest::WaitUntil;

// The connect wait that SetUp hands to the SDK together with two tries. The login during a restart
// needs longer and sets 8000 ms for itself.
constexpr uint32_t WAIT_MS = 2000;

// A firmware file that lives as long as the object.
class CFirmwareFile {
public:
    // Builds an image of the given kind and version in memory and writes it to a new file. The SDK
    // gets just the path, so the object has to stay alive for as long as an upgrade may read the
    // file.
    CFirmwareFile(uint32_t kind, const std::string& version, uint64_t payload) {
        // mkstemp replaces the six X characters in place, so the template has to be a writable
        // array, and m_path may be set only after the call.
        char path[] = "/tmp/lt-sdk-firmware-XXXXXX";
        int fd = mkstemp(path);
        m_path = path;
        auto bytes = lt::devsim::BuildFirmware(kind, version, payload);
        size_t at = 0;
        // A write may take fewer bytes than it was given, so the loop goes on from the offset
        // reached. It ends on an error or a write of nothing, and is skipped when the file could
        // not be created.
        while (fd >= 0 && at < bytes.size()) {
            ssize_t n = write(fd, bytes.data() + at, bytes.size() - at);
            if (n <= 0) {
                break;
            }
            at += static_cast<size_t>(n);
        }
        if (fd >= 0) {
            close(fd);
        }
    }
    ~CFirmwareFile() { unlink(m_path.c_str()); }
    const char* Path() const { return m_path.c_str(); }

private:
    std::string m_path;
};

// Gives each test an initialised SDK and an emulator of its own, so that devices, restart counts
// and addresses start afresh. The helpers return indexes into that emulator or SDK handles, and a
// test works on both sides: it acts through the SDK and checks the result in the emulator's
// snapshot.
class SdkAgainstEmulator : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(NET_SDK_Init(), 0);
        NET_SDK_SetConnectTime(WAIT_MS, 2);
        NET_SDK_SetReconnect(3000, 1);
        EmulatorOptions options;
        // The tests address each device by IP and port, so discovery is not needed.
        options.discovery.enabled = false;
        m_emulator = std::make_unique<Emulator>(options);
        std::string error;
        ASSERT_TRUE(m_emulator->Start(&error)) << error;
    }
    // The SDK is shut down first, while the devices its connections lead to still exist, and only
    // then does the emulator go. The time settings belong to no handle and would carry over into
    // the next test, so they are set again here.
    void TearDown() override {
        NET_SDK_Cleanup();
        m_emulator.reset();
        NET_SDK_SetConnectTime(5000, 3);
        NET_SDK_SetReconnect(15000, 1);
    }

    // Adds a device under a loopback address of its own, so several can run side by side. The 200
    // ms restart and install times keep the tests short. A failure is recorded but does not end
    // the test, and the negative index is still returned.
    int AddDevice(uint32_t kind, const std::string& ip, Faults faults = {}) {
        DeviceConfig config;
        config.kind = kind;
        config.ip = ip;
        config.password = "secret";
        config.rebootMs = 200;
        config.installMs = 200;
        config.faults = faults;
        std::string error;
        int index = m_emulator->AddDevice(config, &error);
        EXPECT_GE(index, 0) << error;
        return index;
    }

    // Asks the emulator for the address and port at each call instead of remembering them, so it
    // can be used again after a restart. The result is the SDK's own: above zero for a login, 0
    // for a refused one.
    int32_t Login(int device, const char* password = "secret",
                  _net_sdk_deviceinfo* info = nullptr) {
        auto snapshot = m_emulator->Snapshot(device);
        return NET_SDK_Login(snapshot.config.ip.c_str(), m_emulator->DataPort(device), "admin",
                             password, info);
    }

    // Waits until the device has restarted `count` times in all and runs again.
    bool WaitForRestart(int device, int count) {
        return m_emulator->WaitFor(
            device,
            [count](const DeviceSnapshot& s) {
                // The count runs from the device's creation, so a test that restarts a device
                // three times waits for 1, 2 and then 3. The status is needed as well, because the
                // count alone does not say that the device is up again.
                return s.rebootCount >= count && s.status == DeviceStatus::Running;
            },
            10s);
    }

    // Polls an upgrade until it ends; returns every distinct value seen.
    static std::vector<int32_t> FollowUpgrade(int32_t upgrade) {
        std::vector<int32_t> seen;
        WaitUntil(
            [&] {
                int32_t p = NET_SDK_GetUpgradeProgress(upgrade);
                // Only repeats in a row are dropped: polls of 5, 5, 7, 5 give 5, 7, 5. A step
                // backwards therefore stays in the list, where a caller can find it.
                if (seen.empty() || seen.back() != p) {
                    seen.push_back(p);
                }
                // Both -1 and 100 end an upgrade. If neither comes within 20 s the list is
                // returned as it is, so callers have to check its last value.
                return p == -1 || p >= 100;
            },
            20s);
        return seen;
    }

    // Held by pointer so that it can be created after the SDK's start and destroyed after its
    // cleanup, an order that a plain member would not give.
    std::unique_ptr<Emulator> m_emulator;
};

// Three devices of different kinds run at once, to show that each login reports its own device and
// that refusals leave the existing logins alone. The third device turns down even the right
// password.
TEST_F(SdkAgainstEmulator, LoginWithRightAndWrongCredentials) {
    Faults rejecting;
    rejecting.rejectCredentials = true;
    int camera = AddDevice(DEV_TYPE_IPC, "127.0.0.2");
    int recorder = AddDevice(DEV_TYPE_NVR, "127.0.0.3");
    int refusing = AddDevice(DEV_TYPE_DVR, "127.0.0.4", rejecting);

    _net_sdk_deviceinfo info{};
    int32_t first = Login(camera, "secret", &info);
    ASSERT_GT(first, 0);
    EXPECT_EQ(info.deviceType, DEV_TYPE_IPC);
    EXPECT_STREQ(info.firmwareVersion, "V1.0.0");
    EXPECT_EQ(NET_SDK_GetDeviceStatus(first), 1);

    // The same struct is used again, so the NVR type checked below can only come from this login
    // overwriting the camera's values.
    int32_t second = Login(recorder, "secret", &info);
    ASSERT_GT(second, 0);
    EXPECT_NE(second, first);
    EXPECT_EQ(info.deviceType, DEV_TYPE_NVR);
    // The emulator keeps its own session count, so it is waited for rather than read once right
    // after the login returns.
    EXPECT_TRUE(m_emulator->WaitFor(
        camera, [](auto& s) { return s.sessions == 1; }, 5s));

    EXPECT_EQ(Login(camera, "wrong"), 0);
    EXPECT_EQ(Login(refusing, "secret"), 0);

    EXPECT_EQ(NET_SDK_Logout(first), 1);
    EXPECT_EQ(NET_SDK_GetDeviceStatus(first), 0);
    EXPECT_TRUE(m_emulator->WaitFor(
        camera, [](auto& s) { return s.sessions == 0; }, 5s));
    // A new login never gets a handle still held by another.
    int32_t third = Login(camera);
    EXPECT_GT(third, 0);
    // The second handle is still in use and the first was given back above. The new one has to
    // differ from both, so a handle that was just released is not handed out again either.
    EXPECT_NE(third, second);
    EXPECT_NE(third, first);
}

// Loses a login in two ways. After a drop the device still runs and can be logged in to at once;
// after a reboot the test has to wait until it is back.
TEST_F(SdkAgainstEmulator, StatusPollSeesADroppedConnectionAndARestart) {
    int camera = AddDevice(DEV_TYPE_IPC, "127.0.0.2");
    int32_t login = Login(camera);
    ASSERT_GT(login, 0);
    m_emulator->DropConnections(camera);
    EXPECT_TRUE(WaitUntil([&] { return NET_SDK_GetDeviceStatus(login) == 0; }, 5s));
    NET_SDK_Logout(login);

    login = Login(camera);
    ASSERT_GT(login, 0);
    m_emulator->Reboot(camera);
    EXPECT_TRUE(WaitUntil([&] { return NET_SDK_GetDeviceStatus(login) == 0; }, 5s));
    // A call on a lost login fails with 0 instead of connecting again. The temporary vector lives
    // until the end of the whole expression, so its buffer is valid throughout the call.
    EXPECT_EQ(NET_SDK_GetIPCConfig(login, IPC_GET_NETWORK, std::vector<uint8_t>(1412).data(), 1412),
              0);
    NET_SDK_Logout(login);
    // The dropped connection was not a restart, so the reboot is the first one counted.
    ASSERT_TRUE(WaitForRestart(camera, 1));
    EXPECT_GT(Login(camera), 0);
}

// A port nothing listens on at `ip` now.
uint16_t FreePort(const std::string& ip) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    // The port is left at zero, which makes bind pick a free one; getsockname then tells which it
    // was.
    address.sin_family = AF_INET;
    inet_pton(AF_INET, ip.c_str(), &address.sin_addr);
    socklen_t length = sizeof address;
    uint16_t port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    // The socket was bound but never listened or connected, so closing it leaves no connection
    // state behind that would hold the port.
    if (fd >= 0) {
        close(fd);
    }
    // Still 0 if a step failed, which the caller checks for.
    return port;
}

// A caller waiting on a login learns of its loss as it happens, whatever
// ends it: the device dropping it, restarting, or a logout meanwhile. The
// waits are far longer than the test's own limit, so only the loss can end
// them in time.
TEST_F(SdkAgainstEmulator, WaitForLossEndsWhenTheConnectionGoes) {
    // Ten minutes, against the 10 s that the test allows for the wait to end.
    constexpr uint32_t LONG_WAIT_MS = 600000;
    enum class Ending { Drop, Reboot, Logout, Stop };
    struct Case {
        const char* name;
        const char* ip;
        Ending ending;
        // What the wait returns: 0 when the login is gone, 1 when it ended with the login still
        // alive.
        int expected;
    } cases[] = {{"dropped by the device", "127.0.0.2", Ending::Drop, 0},
                 {"device restarting", "127.0.0.3", Ending::Reboot, 0},
                 {"logged out meanwhile", "127.0.0.4", Ending::Logout, 0},
                 {"stop requested, still alive", "127.0.0.5", Ending::Stop, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Devices of earlier cases stay in the emulator until the test ends, which is why each
        // case has its own address.
        int camera = AddDevice(DEV_TYPE_IPC, c.ip);
        int32_t login = Login(camera);
        ASSERT_GT(login, 0);
        // Alive: a short wait ends with the login still there.
        EXPECT_EQ(NET_SDK_WaitDeviceLost(login, 1), 1);

        std::stop_source stop;
        // The wait returns 0 or 1 here, so -1 can stand for a thread that is still waiting.
        std::atomic<int> result{-1};
        std::thread waiter([&] {
            result.store(NET_SDK_WaitDeviceLost(login, LONG_WAIT_MS, stop.get_token()));
        });
        // The event may come before the other thread has entered its wait. That order has to work
        // too: a login already lost, a handle already logged out or a stop already requested must
        // end the wait just the same.
        switch (c.ending) {
            case Ending::Drop:
                m_emulator->DropConnections(camera);
                break;
            case Ending::Reboot:
                m_emulator->Reboot(camera);
                break;
            case Ending::Logout:
                NET_SDK_Logout(login);
                break;
            case Ending::Stop:
                stop.request_stop();
                break;
        }
        EXPECT_TRUE(WaitUntil([&] { return result.load() != -1; }, 10s)) << "the wait went on";
        // If the event did not end the wait, the stop request is a second way out, so that the
        // join below does not sit through the ten minutes.
        if (result.load() == -1) {
            stop.request_stop();
        }
        // The thread uses result, stop and login by reference, so it has to be finished before
        // they go out of scope.
        waiter.join();
        EXPECT_EQ(result.load(), c.expected);
        NET_SDK_Logout(login);
    }
    EXPECT_EQ(NET_SDK_WaitDeviceLost(987654, LONG_WAIT_MS), 0) << "unknown handle";
}

// A login started while the device restarts (its address answers, its
// service refuses) reaches it once it is back, within one connect slot,
// however many times it was refused before.
TEST_F(SdkAgainstEmulator, LoginDuringARestartReachesTheDeviceOnceItIsBack) {
    // The wait has to be longer than the 1500 ms restart below, so that the device returns while
    // the login is still trying.
    NET_SDK_SetConnectTime(8000, 2);
    DeviceConfig config;
    config.kind = DEV_TYPE_IPC;
    config.ip = "127.0.0.2";
    config.password = "secret";
    // Longer than the 200 ms of the AddDevice helper, to leave time for the login to start while
    // the device is still down.
    config.rebootMs = 1500;
    // Back at the same port, as a real device is.
    config.dataPort = FreePort(config.ip);
    ASSERT_NE(config.dataPort, 0);
    std::string error;
    int camera = m_emulator->AddDevice(config, &error);
    ASSERT_GE(camera, 0) << error;
    const uint16_t port = m_emulator->DataPort(camera);
    m_emulator->Reboot(camera);
    // Reboot may return before the device is down. Without this wait the login could reach the old
    // service and the test would show nothing about refused connections.
    ASSERT_TRUE(m_emulator->WaitFor(
        camera, [](const DeviceSnapshot& s) { return s.status == DeviceStatus::Rebooting; }, 10s));
    int32_t login = NET_SDK_Login("127.0.0.2", port, "admin", "secret", nullptr);
    EXPECT_GT(login, 0) << "error " << NET_SDK_GetLastError();
    EXPECT_EQ(m_emulator->Snapshot(camera).status, DeviceStatus::Running);
    NET_SDK_Logout(login);
}

// Follows an upgrade from the first byte to the new version, for each kind of device. Cameras take
// mode 1 and recorders mode 0, and the file is built for the same kind as the device.
TEST_F(SdkAgainstEmulator, UpgradeRunsToDoneAndTheDeviceComesBackWithTheNewVersion) {
    struct {
        const char* name;
        uint32_t kind;
        int mode;
        const char* ip;
    } cases[] = {
        {"camera", DEV_TYPE_IPC, 1, "127.0.0.2"},
        {"DVR", DEV_TYPE_DVR, 0, "127.0.0.3"},
        {"NVR", DEV_TYPE_NVR, 0, "127.0.0.4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int device = AddDevice(c.kind, c.ip);
        CFirmwareFile file(c.kind, "V2.0.7", 3 << 20);
        int32_t login = Login(device);
        ASSERT_GT(login, 0);
        int32_t upgrade = NET_SDK_Upgrade(c.mode, login, file.Path());
        ASSERT_GT(upgrade, 0);
        auto seen = FollowUpgrade(upgrade);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back(), 100);
        // FollowUpgrade has already merged equal neighbours, so two values in a row can only rise
        // or fall, and a strict comparison is right.
        for (size_t i = 1; i < seen.size(); ++i) {
            EXPECT_GT(seen[i], seen[i - 1]) << "progress never goes back";
        }
        // Values from 80 to 99 belong to the install. The 200 ms that AddDevice sets for it give
        // the polling a chance to see one.
        EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](int32_t p) {
            return p >= 80 && p < 100;
        })) << "the install phase shows";
        // The device restarts on its own after the install.
        EXPECT_TRUE(WaitUntil([&] { return NET_SDK_GetDeviceStatus(login) == 0; }, 5s));
        NET_SDK_CloseUpgradeHandle(upgrade);
        NET_SDK_Logout(login);
        ASSERT_TRUE(WaitForRestart(device, 1));
        // The version is filled in at login, so it takes a new login after the restart to see the
        // installed one.
        _net_sdk_deviceinfo info{};
        ASSERT_GT(Login(device, "secret", &info), 0);
        EXPECT_STREQ(info.firmwareVersion, "V2.0.7");
    }
}

// The first three cases pair a device with a file or mode that does not fit it; the other three
// have a fitting file and a device that refuses, fails at 50 percent or drops the connection at
// 30. All must look the same to the caller: a valid upgrade handle whose progress ends at -1.
TEST_F(SdkAgainstEmulator, UpgradeFailuresReportMinusOne) {
    Faults refuse;
    refuse.refuseUpgrade = true;
    Faults failHalfway;
    failHalfway.failUpgradeAtPercent = 50;
    Faults dropEarly;
    dropEarly.dropAtUpgradePercent = 30;
    struct {
        const char* name;
        uint32_t deviceKind;
        uint32_t fileKind;
        int mode;
        Faults faults;
    } cases[] = {
        {"recorder file on a camera", DEV_TYPE_IPC, DEV_TYPE_DVR, 1, {}},
        {"NVR file on a DVR", DEV_TYPE_DVR, DEV_TYPE_NVR, 0, {}},
        {"recorder mode on a camera", DEV_TYPE_IPC, DEV_TYPE_IPC, 0, {}},
        {"device refuses", DEV_TYPE_IPC, DEV_TYPE_IPC, 1, refuse},
        {"device fails mid-way", DEV_TYPE_NVR, DEV_TYPE_NVR, 0, failHalfway},
        {"connection dropped mid-way", DEV_TYPE_IPC, DEV_TYPE_IPC, 1, dropEarly},
    };
    int n = 2;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int device = AddDevice(c.deviceKind, "127.0.0." + std::to_string(n++), c.faults);
        CFirmwareFile file(c.fileKind, "V9", 2 << 20);
        int32_t login = Login(device);
        ASSERT_GT(login, 0);
        int32_t upgrade = NET_SDK_Upgrade(c.mode, login, file.Path());
        // Even a file of the wrong kind gets a handle here. The failure is reported through the
        // progress, not by the call that starts the upgrade.
        ASSERT_GT(upgrade, 0);
        auto seen = FollowUpgrade(upgrade);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back(), -1);
        EXPECT_EQ(NET_SDK_GetUpgradeProgress(upgrade), -1) << "a failure stays";
        EXPECT_EQ(NET_SDK_CloseUpgradeHandle(upgrade), 1);
        NET_SDK_Logout(login);
        // The file carries V9, so the old version shows that no failed upgrade was installed, not
        // even one that got halfway.
        EXPECT_EQ(m_emulator->Snapshot(device).config.version, "V1.0.0");
    }
}

// Reads the camera's block, changes a few bytes, writes it back and reads it again after the
// restart that the write causes. The block must come through whole, including bytes whose meaning
// the system does not know.
TEST_F(SdkAgainstEmulator, CameraConfigurationRoundTripKeepsEveryByte) {
    int camera = AddDevice(DEV_TYPE_IPC, "127.0.0.2");
    int32_t login = Login(camera);
    ASSERT_GT(login, 0);
    std::vector<uint8_t> block(1412);
    ASSERT_EQ(NET_SDK_GetIPCConfig(login, IPC_GET_NETWORK, block.data(), 1412), 1);
    auto before = m_emulator->Snapshot(camera);
    EXPECT_EQ(block, before.ipcNetworkBlock);

    // A buffer too small, and recorder calls on a camera, fail.
    EXPECT_EQ(NET_SDK_GetIPCConfig(login, IPC_GET_NETWORK, block.data(), 100), 0);
    // Set to a value that is not zero, so that the check below proves the failed call cleared it.
    uint32_t returned = 7;
    EXPECT_EQ(
        NET_SDK_GetDVRConfig(login, DVR_GET_NETWORK_PORTS, -1, block.data(), 44, &returned, 0), 0);
    EXPECT_EQ(returned, 0u);

    // Change bytes the system does not interpret and write the block back.
    for (size_t offset : {size_t{0}, size_t{25}, size_t{700}, size_t{1411}}) {
        // XOR with a nonzero value changes a byte whatever it held before: 0x00 becomes 0x5A and
        // 0x5A becomes 0x00. Offsets 0 and 1411 are the first and last byte of the block, so a
        // copy cut short at either end would show.
        block[offset] ^= 0x5A;
    }
    ASSERT_EQ(NET_SDK_SetIPCConfig(login, IPC_SET_NETWORK, block.data(), 1412), 1);
    NET_SDK_Logout(login);
    ASSERT_TRUE(WaitForRestart(camera, 1));
    login = Login(camera);
    ASSERT_GT(login, 0);
    // A fresh buffer filled with zeros, so that a match must come from the device and not from
    // bytes left over from the first read.
    std::vector<uint8_t> after(1412);
    ASSERT_EQ(NET_SDK_GetIPCConfig(login, IPC_GET_NETWORK, after.data(), 1412), 1);
    EXPECT_EQ(after, block);
}

// A recorder gives its settings in two replies but takes them in one block, and it answers these
// calls only between EnterDVRConfig and ExitDVRConfig. The test takes both replies apart, joins
// them into one block, writes it and compares each part with what the device holds after its
// restart.
TEST_F(SdkAgainstEmulator, RecorderConfigurationRoundTripKeepsEveryByte) {
    int recorder = AddDevice(DEV_TYPE_DVR, "127.0.0.3");
    int32_t login = Login(recorder);
    ASSERT_GT(login, 0);
    uint8_t ports[44] = {};
    uint8_t address[308] = {};
    uint32_t returned = 0;
    // Outside the bracket the device refuses.
    EXPECT_EQ(NET_SDK_GetDVRConfig(login, DVR_GET_NETWORK_PORTS, -1, ports, 44, &returned, 0), 0);
    ASSERT_EQ(NET_SDK_EnterDVRConfig(login), 1);
    ASSERT_EQ(NET_SDK_GetDVRConfig(login, DVR_GET_NETWORK_PORTS, -1, ports, 44, &returned, 0), 1);
    EXPECT_EQ(returned, 44u);
    ASSERT_EQ(NET_SDK_GetDVRConfig(login, DVR_GET_NETWORK_ADDRESS, -1, address, 308, &returned, 0),
              1);
    EXPECT_EQ(returned, 308u);
    auto before = m_emulator->Snapshot(recorder);
    EXPECT_EQ(std::vector<uint8_t>(ports, ports + 44), before.portReply);
    EXPECT_EQ(std::vector<uint8_t>(address, address + 308), before.addressReply);
    EXPECT_EQ(NET_SDK_GetDVRConfig(login, DVR_GET_NETWORK_ADDRESS, -1, address, 44, &returned, 0),
              0)
        << "a buffer smaller than the reply";

    // Each reply has 12 bytes in front of its item: 44 - 12 = 32 for the ports and 308 - 12 = 296
    // for the address. The block to write is the two items without those bytes, 32 + 296 = 328.
    uint8_t write[328];
    std::memcpy(write, ports + 12, 32);
    std::memcpy(write + 32, address + 12, 296);
    write[0] ^= 0x11;       // port item, not interpreted
    write[32 + 1] ^= 0x22;  // address item, not interpreted
    write[32 + 200] ^= 0x33;
    // Clears bytes 4 to 7 of the address item, which are bytes 36 to 39 of the whole block. The
    // comparison at the end covers them, so the device has to keep the zeros as well.
    std::memset(write + 32 + 4, 0, 4);
    ASSERT_EQ(NET_SDK_SetDVRConfig(login, DVR_SET_NETWORK, -1, write, 328), 1);
    NET_SDK_ExitDVRConfig(login);
    NET_SDK_Logout(login);
    // The test asks for no reboot: the restart follows from the write.
    ASSERT_TRUE(WaitForRestart(recorder, 1));
    auto after = m_emulator->Snapshot(recorder);
    // The stored replies have their 12 leading bytes again, so the comparison skips them and looks
    // at the items alone.
    EXPECT_EQ(0, std::memcmp(after.portReply.data() + 12, write, 32));
    EXPECT_EQ(0, std::memcmp(after.addressReply.data() + 12, write + 32, 296));
}

// Tells a restart from a restore: the first must keep a changed setting, the second must bring
// back the block read at the start. Each write, reboot and restore restarts the device and ends
// the login, so every step waits for the next restart count and logs in again.
TEST_F(SdkAgainstEmulator, RestoreGoesBackToFactoryAndRestartKeepsTheConfiguration) {
    int camera = AddDevice(DEV_TYPE_IPC, "127.0.0.2");
    int recorder = AddDevice(DEV_TYPE_NVR, "127.0.0.3");
    // Taken before any change, as these are what the restored settings are compared with.
    auto cameraFactory = m_emulator->Snapshot(camera).ipcNetworkBlock;
    auto recorderFactory = m_emulator->Snapshot(recorder).portReply;

    // Change one uninterpreted byte on each, restart, and see it kept.
    int32_t login = Login(camera);
    ASSERT_GT(login, 0);
    auto block = cameraFactory;
    block[1] ^= 0xFF;
    ASSERT_EQ(NET_SDK_SetIPCConfig(login, IPC_SET_NETWORK, block.data(), 1412), 1);
    ASSERT_TRUE(WaitForRestart(camera, 1));
    login = Login(camera);
    ASSERT_GT(login, 0);
    // This command carries no data, so it is sent with a null pointer and a length of 0.
    ASSERT_EQ(NET_SDK_SetIPCConfig(login, IPC_REBOOT, nullptr, 0), 1);
    ASSERT_TRUE(WaitForRestart(camera, 2));
    EXPECT_EQ(m_emulator->Snapshot(camera).ipcNetworkBlock, block);
    login = Login(camera);
    ASSERT_GT(login, 0);
    ASSERT_EQ(NET_SDK_SetIPCConfig(login, IPC_RESTORE_DEFAULTS, nullptr, 0), 1);
    ASSERT_TRUE(WaitForRestart(camera, 3));
    EXPECT_EQ(m_emulator->Snapshot(camera).ipcNetworkBlock, cameraFactory);

    login = Login(recorder);
    ASSERT_GT(login, 0);
    uint8_t write[328];
    uint8_t address[308];
    uint32_t returned = 0;
    ASSERT_EQ(NET_SDK_EnterDVRConfig(login), 1);
    ASSERT_EQ(NET_SDK_GetDVRConfig(login, DVR_GET_NETWORK_ADDRESS, -1, address, 308, &returned, 0),
              1);
    // The port item comes from the factory reply and the address item from the device as it is
    // now, so the byte flipped below is the one difference. Byte 20 of the block is byte 32 of the
    // port reply, because of the 12 bytes in front.
    std::memcpy(write, recorderFactory.data() + 12, 32);
    std::memcpy(write + 32, address + 12, 296);
    write[20] ^= 0xFF;
    ASSERT_EQ(NET_SDK_SetDVRConfig(login, DVR_SET_NETWORK, -1, write, 328), 1);
    NET_SDK_ExitDVRConfig(login);
    ASSERT_TRUE(WaitForRestart(recorder, 1));
    auto changed = m_emulator->Snapshot(recorder).portReply;
    login = Login(recorder);
    ASSERT_GT(login, 0);
    // A reboot is accepted without EnterDVRConfig, unlike the restore further down, which is first
    // tried outside the bracket to show that it is refused there.
    ASSERT_EQ(NET_SDK_RebootDVR(login), 1);
    ASSERT_TRUE(WaitForRestart(recorder, 2));
    EXPECT_EQ(m_emulator->Snapshot(recorder).portReply, changed) << "a restart restores nothing";
    login = Login(recorder);
    ASSERT_GT(login, 0);
    EXPECT_EQ(NET_SDK_RestoreConfig(login), 0) << "restore outside the bracket";
    ASSERT_EQ(NET_SDK_EnterDVRConfig(login), 1);
    ASSERT_EQ(NET_SDK_RestoreConfig(login), 1);
    NET_SDK_ExitDVRConfig(login);
    ASSERT_TRUE(WaitForRestart(recorder, 3));
    EXPECT_EQ(m_emulator->Snapshot(recorder).portReply, recorderFactory);
}

// Status and configuration calls share one login with a running transfer. They must all succeed
// and be done before the transfer is, which shows that they do not queue behind it.
TEST_F(SdkAgainstEmulator, OneHandleServesThreeThreadsWhileAnUpgradeRuns) {
    Faults slow;
    slow.linkBytesPerSecond = 2 << 20;  // the 6 MiB file takes about 3 s
    int camera = AddDevice(DEV_TYPE_IPC, "127.0.0.2", slow);
    CFirmwareFile file(DEV_TYPE_IPC, "V3", 6 << 20);
    int32_t login = Login(camera);
    ASSERT_GT(login, 0);
    int32_t upgrade = NET_SDK_Upgrade(1, login, file.Path());
    ASSERT_GT(upgrade, 0);
    // Makes sure that bytes are moving before the threads start; otherwise the calls could be over
    // before the upgrade has begun.
    ASSERT_TRUE(WaitUntil([&] { return NET_SDK_GetUpgradeProgress(upgrade) >= 2; }, 10s));

    std::atomic<int> failures{0};
    std::atomic<int> calls{0};
    auto statusPoller = [&] {
        for (int i = 0; i < 100; ++i) {
            failures += NET_SDK_GetDeviceStatus(login) == 1 ? 0 : 1;
            ++calls;
        }
    };
    auto configReader = [&] {
        // Each reader thread has its own buffer, so the handle is the one thing they share.
        std::vector<uint8_t> block(1412);
        for (int i = 0; i < 20; ++i) {
            failures +=
                NET_SDK_GetIPCConfig(login, IPC_GET_NETWORK, block.data(), 1412) == 1 ? 0 : 1;
            ++calls;
        }
    };
    std::thread a(statusPoller), b(configReader), c(configReader);
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(failures.load(), 0);
    // One poller with 100 calls and two readers with 20 each make 140.
    EXPECT_EQ(calls.load(), 140);
    int32_t progress = NET_SDK_GetUpgradeProgress(upgrade);
    EXPECT_GT(progress, 0);
    EXPECT_LT(progress, 100) << "the calls did not wait for the transfer";
    auto seen = FollowUpgrade(upgrade);
    EXPECT_EQ(seen.back(), 100);
    NET_SDK_CloseUpgradeHandle(upgrade);
    NET_SDK_Logout(login);
}

// Calls Cleanup while a transfer runs and another thread keeps using the login. Cleanup has to end
// both quickly, leave the old handles dead and allow a new Init afterwards.
TEST_F(SdkAgainstEmulator, CleanupEndsLoginsAndUpgradesInFlight) {
    Faults slow;
    // At 1 MiB per second the 8 MiB file needs about 8 s, so Cleanup meets it in full transfer,
    // and simply waiting for its end would break the 2 s limit below.
    slow.linkBytesPerSecond = 1 << 20;
    int camera = AddDevice(DEV_TYPE_IPC, "127.0.0.2", slow);
    CFirmwareFile file(DEV_TYPE_IPC, "V4", 8 << 20);
    int32_t login = Login(camera);
    ASSERT_GT(login, 0);
    int32_t upgrade = NET_SDK_Upgrade(1, login, file.Path());
    ASSERT_GT(upgrade, 0);
    ASSERT_TRUE(WaitUntil([&] { return NET_SDK_GetUpgradeProgress(upgrade) >= 1; }, 10s));

    std::atomic<bool> stop{false};
    std::thread caller([&] {
        std::vector<uint8_t> block(1412);
        while (!stop.load()) {
            // Only that the calls run beside the upgrade matters here.
            (void)NET_SDK_GetIPCConfig(login, IPC_GET_NETWORK, block.data(), 1412);
            (void)NET_SDK_GetDeviceStatus(login);
        }
    });
    auto start = std::chrono::steady_clock::now();
    NET_SDK_Cleanup();
    auto took = std::chrono::steady_clock::now() - start;
    // The caller is stopped only after Cleanup has returned, so that its calls overlap the whole
    // of it. They may fail, but they have to return, or the join would hang.
    stop.store(true);
    caller.join();
    EXPECT_LT(took, 2s) << "no wait of a worker outlives Cleanup by more than a moment";
    EXPECT_EQ(NET_SDK_GetDeviceStatus(login), 0);
    EXPECT_EQ(NET_SDK_GetUpgradeProgress(upgrade), -1);
    EXPECT_EQ(NET_SDK_Login("127.0.0.2", m_emulator->DataPort(camera), "admin", "secret", nullptr),
              0)
        << "no login before the next Init";
    EXPECT_TRUE(m_emulator->WaitFor(
        camera, [](auto& s) { return s.sessions == 0; }, 5s));

    // The SDK is started again within the test; the Cleanup in TearDown belongs to this second
    // start.
    ASSERT_NE(NET_SDK_Init(), 0);
    int32_t again = Login(camera);
    EXPECT_GT(again, 0);
    EXPECT_NE(again, login) << "handles are not reused across Init and Cleanup";
}

// A wait for the next progress value returns on each change, so that
// following an upgrade by waits sees a new value each time and its end; a
// wait on a transfer that has stopped moving ends with the close of its
// handle or a stop request, long before its bound.
TEST_F(SdkAgainstEmulator, WaitForProgressEndsOnChangeCloseAndStop) {
    constexpr uint32_t LONG_WAIT_MS = 120000;
    Faults slow;
    slow.linkBytesPerSecond = 4 << 20;
    int camera = AddDevice(DEV_TYPE_IPC, "127.0.0.2", slow);
    CFirmwareFile file(DEV_TYPE_IPC, "V5", 2 << 20);
    int32_t login = Login(camera);
    ASSERT_GT(login, 0);
    int32_t upgrade = NET_SDK_Upgrade(1, login, file.Path());
    ASSERT_GT(upgrade, 0);
    // Starts with 0 as the last value known, which the first wait compares against.
    std::vector<int32_t> seen{0};
    while (seen.back() != -1 && seen.back() < 100) {
        int32_t next = NET_SDK_WaitUpgradeProgress(upgrade, seen.back(), LONG_WAIT_MS);
        // A wait that ran into its bound would return the old value, so this check also catches a
        // change that was missed.
        ASSERT_NE(next, seen.back()) << "a wait ended without a change";
        seen.push_back(next);
    }
    EXPECT_EQ(seen.back(), 100);
    // The starting 0 is in the list, so more than three entries means at least three values that
    // came from waits.
    EXPECT_GT(seen.size(), 3u) << "the steps of the transfer were not seen";
    NET_SDK_CloseUpgradeHandle(upgrade);
    EXPECT_EQ(NET_SDK_WaitUpgradeProgress(upgrade, -1, LONG_WAIT_MS), -1) << "unknown handle";

    struct Case {
        const char* name;
        const char* ip;
        bool close;  // else a stop request
    } cases[] = {{"close", "127.0.0.3", true}, {"stop", "127.0.0.4", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Faults hanging = slow;
        // The device starts with just the slow link, as the upgrade has to get going before it can
        // be made to stall. The hanging settings replace these once the progress has reached 1.
        camera = AddDevice(DEV_TYPE_IPC, c.ip, slow);
        login = Login(camera);
        ASSERT_GT(login, 0);
        upgrade = NET_SDK_Upgrade(1, login, file.Path());
        ASSERT_GT(upgrade, 0);
        ASSERT_TRUE(WaitUntil([&] { return NET_SDK_GetUpgradeProgress(upgrade) >= 1; }, 10s));
        // The device takes nothing more: the progress stays where it is.
        hanging.stopAnswering = true;
        hanging.linkBytesPerSecond = 1;
        m_emulator->SetFaults(camera, hanging);
        std::stop_source stop;
        std::atomic<bool> returned{false};
        std::thread waiter([&] {
            // Bytes already on their way may still move it a little.
            int32_t now = NET_SDK_GetUpgradeProgress(upgrade);
            // One wait is not enough, since bytes still under way can end it with a new value. The
            // loop waits again from that value until a stop is requested or the progress reads -1.
            while (!stop.stop_requested() && now != -1) {
                now = NET_SDK_WaitUpgradeProgress(upgrade, now, LONG_WAIT_MS, stop.get_token());
                // A closed handle reads -1, so asking again after the wait tells a close from an
                // ordinary step.
                if (NET_SDK_GetUpgradeProgress(upgrade) == -1) {
                    break;  // closed
                }
            }
            returned.store(true);
        });
        if (c.close) {
            // Closed from this thread while the other may be inside its wait on the same handle;
            // that wait has to return and not hold on to the handle.
            NET_SDK_CloseUpgradeHandle(upgrade);
        } else {
            stop.request_stop();
        }
        EXPECT_TRUE(WaitUntil([&] { return returned.load(); }, 10s)) << "the wait went on";
        waiter.join();
        // In the stop case this is the first close and ends the stalled transfer. In the close
        // case the handle is already gone and the result is not looked at.
        NET_SDK_CloseUpgradeHandle(upgrade);
        NET_SDK_Logout(login);
    }
}

}  // namespace
