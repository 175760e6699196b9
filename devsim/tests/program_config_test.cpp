/*
 * Checks how command-line flags and JSON settings become device and discovery options, and that
 * bad input is refused with a reason. The command-line tests go through Parse and read the
 * finished device list, with defaults merged in and generated devices expanded. The JSON test
 * fills a ProgramConfig passed by reference, in which the generator settings stay apart from the
 * listed devices.
 */
#include <gtest/gtest.h>

#include "devsim/program_config.h"

namespace lt::devsim {
namespace {

// Takes the arguments by value so that tests can pass a braced list. No program name goes in
// front: the first element is already an option.
std::optional<ProgramConfig> Parse(std::vector<std::string> args, std::string* error = nullptr) {
    return ParseCommandLine(args, error);
}

TEST(ProgramConfigTest, DeviceSpecsSetEveryField) {
    std::string error;
    // The first device adds its own keys to the defaults, and the second gives only a kind. The
    // password and the reboot time of 300 come from --defaults, while install-ms=50 is the first
    // device's own.
    auto config = Parse({"--defaults", "password=pw,reboot-ms=300", "--device",
                         "kind=dvr,ip=10.1.2.3,port=6000,http=8080,mac=AA:BB,id=X1,version=V7,"
                         "mask=255.0.0.0,gateway=10.0.0.1,dns=1.1.1.1,user=root,seed=9,"
                         "install-ms=50,login-delay-ms=4000,reject-credentials=yes,"
                         "drop-after-login-ms=10,drop-at-percent=30,refuse-upgrade=1,"
                         "fail-at-percent=60,never-return=true,link-bps=1000",
                         "--device", "kind=1213267969"},
                        &error);
    ASSERT_TRUE(config) << error;
    ASSERT_EQ(config->devices.size(), 2u);
    const DeviceConfig& d = config->devices[0];
    EXPECT_EQ(d.kind, DEV_TYPE_DVR);
    EXPECT_EQ(d.ip, "10.1.2.3");
    EXPECT_EQ(d.dataPort, 6000);
    EXPECT_EQ(d.httpPort, 8080);
    EXPECT_EQ(d.mac, "AA:BB");
    EXPECT_EQ(d.deviceId, "X1");
    EXPECT_EQ(d.version, "V7");
    EXPECT_EQ(d.mask, "255.0.0.0");
    EXPECT_EQ(d.gateway, "10.0.0.1");
    EXPECT_EQ(d.dns, "1.1.1.1");
    EXPECT_EQ(d.user, "root");
    EXPECT_EQ(d.password, "pw");
    EXPECT_EQ(d.seed, 9u);
    EXPECT_EQ(d.rebootMs, 300u);
    EXPECT_EQ(d.installMs, 50u);
    EXPECT_EQ(d.faults.loginDelayMs, 4000u);
    // The three flags are spelled yes, 1 and true in the spec above, and each has to count as
    // true.
    EXPECT_TRUE(d.faults.rejectCredentials);
    EXPECT_EQ(d.faults.dropAfterLoginMs, 10u);
    EXPECT_EQ(d.faults.dropAtUpgradePercent, 30);
    EXPECT_TRUE(d.faults.refuseUpgrade);
    EXPECT_EQ(d.faults.failUpgradeAtPercent, 60);
    EXPECT_TRUE(d.faults.neverReturnAfterUpgrade);
    EXPECT_EQ(d.faults.linkBytesPerSecond, 1000u);
    // A kind may be a number as well as a name: 1213267969 is DEV_TYPE_IPC.
    EXPECT_EQ(config->devices[1].kind, DEV_TYPE_IPC);
    // Shows that the defaults reach a device that does not mention the key.
    EXPECT_EQ(config->devices[1].password, "pw");
    // Without --broadcast, replies go back to the sender only.
    EXPECT_EQ(config->options.discovery.replyMode, ReplyMode::Unicast);
}

TEST(ProgramConfigTest, BadCommandLinesAreRefusedWithAReason) {
    // Several rows sit just past a limit: 65536 for a port, 101 for a percentage, 256 for a part
    // of an address. The mac of 25 characters is too long. The generator row would count 65535,
    // 65536, 65537 and so leaves the port range at its second device.
    struct Case {
        const char* name;
        std::vector<std::string> args;
    } cases[] = {
        {"unknown option", {"--frobnicate"}},
        {"missing value", {"--device"}},
        {"unknown key", {"--device", "colour=red"}},
        {"no equals", {"--device", "kind"}},
        {"bad address", {"--device", "ip=10.0.0.256"}},
        {"address with leading zero", {"--device", "ip=10.0.0.01"}},
        {"port too big", {"--device", "port=65536"}},
        {"negative port", {"--device", "port=-1"}},
        {"bad kind", {"--device", "kind=camera"}},
        {"percent too big", {"--device", "fail-at-percent=101"}},
        {"mac too long", {"--device", "mac=0123456789012345678901234"}},
        {"bad bool", {"--device", "never-return=maybe"}},
        {"bad reply port", {"--reply-port", "x"}},
        {"generator out of ports", {"--count", "3", "--base-port", "65535", "--port-step", "1"}},
        {"missing file", {"--config", "/nonexistent/devsim.json"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(Parse(c.args, &error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(ProgramConfigTest, GeneratorCountsAddressesOrPortsFromItsBase) {
    auto byAddress = Parse({"--count", "300", "--base-ip", "10.0.0.250", "--base-port", "5000"});
    ASSERT_TRUE(byAddress);
    ASSERT_EQ(byAddress->devices.size(), 300u);
    EXPECT_EQ(byAddress->devices[0].ip, "10.0.0.250");
    EXPECT_EQ(byAddress->devices[4].ip, "10.0.0.254");
    EXPECT_EQ(byAddress->devices[5].ip, "10.0.1.1");
    EXPECT_EQ(byAddress->devices[299].ip, "10.0.2.41");
    EXPECT_EQ(byAddress->devices[299].dataPort, 5000);
    // Without --kind the generator varies the kind from device to device, starting with these
    // three.
    EXPECT_EQ(byAddress->devices[0].kind, DEV_TYPE_IPC);
    EXPECT_EQ(byAddress->devices[1].kind, DEV_TYPE_DVR);
    EXPECT_EQ(byAddress->devices[2].kind, DEV_TYPE_NVR);

    auto byPort = Parse({"--count", "4", "--kind", "nvr", "--base-ip", "127.0.0.1", "--ip-step",
                         "0", "--port-step", "2"});
    ASSERT_TRUE(byPort);
    ASSERT_EQ(byPort->devices.size(), 4u);
    EXPECT_EQ(byPort->devices[3].ip, "127.0.0.1");
    // 5000 + 3 * 2 = 5006. No --base-port is given, so the 5000 is the generator's default. The
    // --ip-step of 0 keeps the address at its base.
    EXPECT_EQ(byPort->devices[3].dataPort, 5006);
    EXPECT_EQ(byPort->devices[3].kind, DEV_TYPE_NVR);

    // New cameras on their one factory address.
    auto factory = Parse({"--count", "8", "--kind", "ipc", "--shared-ip", "192.168.1.10",
                          "--defaults", "drop-network-changes=1"});
    ASSERT_TRUE(factory);
    ASSERT_EQ(factory->devices.size(), 8u);
    // With --shared-ip the address stays the same and the port tells the devices apart, counting
    // up by one when no --port-step is given. The defaults apply to generated devices too.
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(factory->devices[i].ip, "192.168.1.10");
        EXPECT_EQ(factory->devices[i].dataPort, 5000 + i);
        EXPECT_EQ(factory->devices[i].faults.dropNetworkChanges, 1u);
    }
}

TEST(ProgramConfigTest, JsonConfiguration) {
    ProgramConfig config;
    std::string error;
    ASSERT_TRUE(ApplyJsonConfig(R"({
        "discovery": {"bind": "127.0.0.1", "port": 0, "reply": "broadcast", "reply-port": 19000},
        "manage-addresses": true,
        "defaults": {"password": "x", "http": 81},
        "devices": [
            {"kind": "ipc", "ip": "192.168.7.10", "port": 5000, "login-delay-ms": 3000},
            {"kind": 1213267970, "ip": "192.168.7.11", "user": "installer", "never-return": true}
        ],
        "generate": {"count": 2, "kind": "dvr", "base-ip": "192.168.7.100"}
    })",
                                config, &error))
        << error;
    EXPECT_EQ(config.options.discovery.bindAddress, "127.0.0.1");
    EXPECT_EQ(config.options.discovery.port, 0);
    EXPECT_EQ(config.options.discovery.replyMode, ReplyMode::Broadcast);
    EXPECT_EQ(config.options.discovery.replyPort, 19000);
    EXPECT_TRUE(config.options.manageAddresses);
    // Only the two listed devices are here. The two that "generate" asks for are not added by this
    // call; they stay as settings in config.generator, checked below.
    ASSERT_EQ(config.devices.size(), 2u);
    EXPECT_EQ(config.devices[0].faults.loginDelayMs, 3000u);
    EXPECT_EQ(config.devices[0].password, "x");
    EXPECT_EQ(config.devices[1].kind, DEV_TYPE_DVR);
    EXPECT_EQ(config.devices[1].user, "installer");
    // Neither listed device names an http port, so the 81 comes from the defaults.
    EXPECT_EQ(config.devices[1].httpPort, 81);
    EXPECT_TRUE(config.devices[1].faults.neverReturnAfterUpgrade);
    EXPECT_EQ(config.generator.count, 2);
    EXPECT_EQ(config.generator.baseIp, "192.168.7.100");

    // Values are checked by their JSON type and not converted: 50.5 is no port, and 1 is no bool
    // for manage-addresses, although a --device spec takes 1 for true.
    struct Case {
        const char* name;
        const char* json;
    } bad[] = {
        {"not json", "{"},
        {"not an object", "[1]"},
        {"unknown top key", R"({"device": []})"},
        {"devices not an array", R"({"devices": {}})"},
        {"device not an object", R"({"devices": [1]})"},
        {"nested value", R"({"devices": [{"ip": ["1.2.3.4"]}]})"},
        {"float port", R"({"devices": [{"port": 50.5}]})"},
        {"bad reply mode", R"({"discovery": {"reply": "multicast"}})"},
        {"manage not bool", R"({"manage-addresses": 1})"},
    };
    for (const Case& c : bad) {
        SCOPED_TRACE(c.name);
        // A new config for each row, so that nothing a refused document may have set carries over
        // to the next.
        ProgramConfig ignored;
        std::string why;
        EXPECT_FALSE(ApplyJsonConfig(c.json, ignored, &why));
        EXPECT_FALSE(why.empty());
    }
}

}  // namespace
}  // namespace lt::devsim
