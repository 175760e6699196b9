// lan-trevisk-cli on the demo LAN: a real broadcast search across the bridge
// finds every device, and a batch upgrade of cameras and of recorders ends
// with each device's own result; on the commissioning preset, new cameras
// sharing one factory address get addresses of their own. Needs root with
// working `ip netns`; skipped otherwise.

#include <unistd.h>

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <sys/wait.h>

#include "cli/tests/wire_capture.h"
#include "devsim/tests/demo_lan_fixture.h"
#include "discovery/device_record.h"
#include "discovery/discovery_wire.h"

namespace lt::cli::testing {
namespace {

using lt::devsim::testing::Succeeds;

// Result of one shell command. The status stays -1 when the pipe could not be opened or the
// command did not exit by itself, so a test that expects 0 or 1 fails in those cases too.
struct Output {
    int status = -1;
    std::string text;
};

// Standard output of `command`, and its exit status.
Output RunCommand(const std::string& command) {
    Output output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return output;
    }
    char buffer[4096];
    size_t n;
    // The pipe is read to its end before pclose, because closing it early would kill a command
    // that is still writing. Appending by length keeps any NUL bytes.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.text.append(buffer, n);
    }
    int status = pclose(pipe);
    // pclose gives a wait status, not an exit code: on Linux an exit with 1 arrives as 256 and
    // WEXITSTATUS turns it back into 1. A death by signal has no exit code and becomes -1.
    output.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return output;
}

// Indexes the "devices" array of a JSON report by the text under `key`. Text that does not parse
// gives an empty map. Entries with the same key text overwrite each other and the last one stays,
// so the size counts distinct values and not devices.
std::map<std::string, QJsonObject> Devices(const std::string& json, const char* key) {
    std::map<std::string, QJsonObject> devices;
    QJsonObject document = QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
    for (const QJsonValue& value : document["devices"].toArray()) {
        devices[value.toObject()[key].toString().toStdString()] = value.toObject();
    }
    return devices;
}

class DemoLanCliTest : public lt::devsim::testing::DemoLanFixture {
protected:
    DemoLanCliTest() : DemoLanFixture("ltc") {}

    // The script runs only when the base fixture has set m_up. A failed ASSERT here is a fatal
    // failure in SetUp, which makes gtest skip the test body.
    void SetUp() override {
        DemoLanFixture::SetUp();
        if (m_up) {
            ASSERT_TRUE(Succeeds(m_script + PresetArgs() + " up"));
        }
    }

    // Extra script options, placed straight before " up" with no separator, so a non-empty value
    // must begin with its own space. It is called from SetUp and not from a constructor, so a
    // derived override takes effect.
    virtual std::string PresetArgs() const { return ""; }

    // Runs the command line tool through the script's exec. Standard error is dropped, so the text
    // holds standard output alone and can be parsed as JSON. The arguments pass through a shell
    // and are not quoted here.
    Output Cli(const std::string& args) {
        return RunCommand(m_script + " exec " + LT_CLI_PATH + " " + args + " 2>/dev/null");
    }
};

TEST_F(DemoLanCliTest, SearchAndUpgrade) {
    Output search = Cli("search --json --idle 2");
    EXPECT_EQ(search.status, 0);
    auto found = Devices(search.text, "ip");
    // The 13 native devices and the five ONVIF cameras of another make; the
    // camera at .15 that speaks both is one of the native ones.
    EXPECT_EQ(found.size(), 18u) << search.text;
    int onvif = 0;
    for (const auto& [ip, device] : found) {
        onvif += device["protocol"].toString() == "onvif";
    }
    EXPECT_EQ(onvif, 5) << search.text;
    EXPECT_EQ(found["192.168.77.51"]["protocol"].toString(), "onvif");
    EXPECT_EQ(found["192.168.77.15"]["protocol"].toString(), "native");
    EXPECT_TRUE(found["192.168.77.15"]["alsoOnvif"].toBool());
    EXPECT_EQ(found["192.168.77.23"]["dataPort"].toInt(), 6036);
    EXPECT_EQ(found["10.20.30.40"]["kind"].toString(), "IPC");

    Output cameras = Cli("upgrade --json --file " + m_firmware + "/IPC_V2.1.0.img " +
                         "192.168.77.11 192.168.77.15");
    EXPECT_EQ(cameras.status, 0) << cameras.text;
    for (const auto& [address, device] : Devices(cameras.text, "address")) {
        EXPECT_TRUE(device["ok"].toBool()) << address;
    }

    Output recorders = Cli("upgrade --json --file " + m_firmware + "/NVR_V4.3.0.tar " +
                           "192.168.77.31 192.168.77.32 192.168.77.21");
    EXPECT_EQ(recorders.status, 1);
    auto results = Devices(recorders.text, "address");
    EXPECT_TRUE(results["192.168.77.31"]["ok"].toBool()) << recorders.text;
    EXPECT_EQ(results["192.168.77.31"]["versionAfter"].toString(), "V4.3.0");
    EXPECT_FALSE(results["192.168.77.32"]["ok"].toBool());
    EXPECT_NE(results["192.168.77.21"]["error"].toString().indexOf("NVR firmware"), -1);

    // The cameras are back with the new version.
    Output after = Cli("search --json --idle 2");
    auto again = Devices(after.text, "ip");
    EXPECT_EQ(again["192.168.77.11"]["version"].toString(), "V2.1.0") << after.text;
    EXPECT_EQ(again["192.168.77.15"]["version"].toString(), "V2.1.0");
    EXPECT_EQ(again["192.168.77.32"]["version"].toString(), "V4.2.0");
}

// The ONVIF cameras of another make, from the search to a new address: a
// clock 7 minutes behind, HTTP Digest, a slow camera, a wrong login, a
// camera that moves and one that refuses to.
TEST_F(DemoLanCliTest, OnvifCameras) {
    auto onvif = [&](const std::string& password, const std::string& args) {
        return RunCommand("echo '" + password + "' | " + m_script + " exec " + LT_CLI_PATH +
                          " " + args + " --protocol onvif --password-stdin --json 2>/dev/null");
    };
    Output search = Cli("search --json --idle 2 --protocol onvif");
    EXPECT_EQ(search.status, 0);
    auto found = Devices(search.text, "ip");
    // The five cameras of another make and the native camera at .15 that
    // speaks ONVIF too.
    EXPECT_EQ(found.size(), 6u) << search.text;
    EXPECT_EQ(found["192.168.77.51"]["httpPort"].toInt(), 80);

    for (const char* camera : {"51", "52", "55"}) {
        SCOPED_TRACE(camera);
        Output info = onvif(std::string("Onvif#") + camera,
                            std::string("info 192.168.77.") + camera);
        EXPECT_EQ(info.status, 0) << info.text;
        QJsonObject device = Devices(info.text, "address")[std::string("192.168.77.") + camera];
        EXPECT_TRUE(device["ok"].toBool()) << info.text;
        // The search leaves the MAC empty; the login fills it.
        EXPECT_EQ(device["protocol"].toString(), "onvif");
        EXPECT_FALSE(device["mac"].toString().isEmpty());
    }

    Output wrong = onvif("Onvif#52", "info 192.168.77.51");
    EXPECT_EQ(wrong.status, 1);
    EXPECT_EQ(Devices(wrong.text, "address")["192.168.77.51"]["error"].toString(),
              "login failed: the device refused the name or password");

    Output moved = onvif("Onvif#53", "set-network 192.168.77.53 --ip 192.168.77.63 --wait 60");
    EXPECT_EQ(moved.status, 0) << moved.text;
    Output refused = onvif("Onvif#54", "set-network 192.168.77.54 --ip 192.168.77.64 --wait 60");
    EXPECT_EQ(refused.status, 1) << refused.text;
    EXPECT_NE(Devices(refused.text, "address")["192.168.77.54"]["error"].toString().indexOf(
                  "came back at its old address 192.168.77.54"),
              -1)
        << refused.text;

    // Found again by the search where each one is now.
    Output after = Cli("search --json --idle 2 --protocol onvif");
    auto again = Devices(after.text, "ip");
    EXPECT_EQ(again.count("192.168.77.63"), 1u) << after.text;
    EXPECT_EQ(again.count("192.168.77.53"), 0u) << after.text;
    EXPECT_EQ(again.count("192.168.77.54"), 1u) << after.text;

    Output restart = onvif("Onvif#52", "restart 192.168.77.52");
    EXPECT_EQ(restart.status, 0) << restart.text;
    Output restore = onvif("Onvif#51", "restore --yes 192.168.77.51");
    EXPECT_EQ(restore.status, 0) << restore.text;
}

}  // namespace
}  // namespace lt::cli::testing

namespace lt::cli::testing {
namespace {

// Eight new cameras on the factory address, a ninth there that loses the
// first change frame sent to it, and one camera installed earlier at .103.
class CommissioningCliTest : public DemoLanCliTest {
protected:
    // The ninth camera is put on port 5008 so that the test can tell it from the eight others on
    // the same address.
    std::string PresetArgs() const override {
        return " --preset commissioning --device kind=ipc,ip=192.168.1.10,port=5008,"
               "drop-network-changes=1";
    }
};

// The bytes of a record that a change may alter: the six network fields.
struct FieldRange {
    const char* name;
    // Counted in bytes from the start of DeviceRecord. The range runs from offset up to but not
    // including offset + size.
    size_t offset;
    size_t size;
};
// The sizes are written by hand and must match the record's fields. A range that is too short
// makes the byte comparison reject a permitted change, and one that is too long hides a forbidden
// one.
constexpr FieldRange NETWORK_FIELDS[] = {
    {"dataPort", offsetof(DeviceRecord, dataPort), 4},
    {"ip", offsetof(DeviceRecord, ip), 16},
    {"subMask", offsetof(DeviceRecord, subMask), 16},
    {"gateway", offsetof(DeviceRecord, gateway), 16},
    {"dnsServer", offsetof(DeviceRecord, dnsServer), 16},
    {"httpPort", offsetof(DeviceRecord, httpPort), 2},
};

// True when the byte lies in one of the ranges. A 16-byte field at offset 40, say, covers 40 to
// 55, and 56 is already outside.
bool InNetworkField(size_t offset) {
    for (const FieldRange& field : NETWORK_FIELDS) {
        if (offset >= field.offset && offset < field.offset + field.size) {
            return true;
        }
    }
    return false;
}

// The record follows the frame header in the payload. The length is not checked here, so the
// caller must first make sure that header and record are both present. Copying avoids reading the
// record at an unaligned address.
DeviceRecord RecordOf(const CapturedDatagram& datagram) {
    DeviceRecord record{};
    std::memcpy(&record, datagram.payload.data() + sizeof(FrameHeader), sizeof record);
    return record;
}

// The command is the first two bytes of the frame, taken in host byte order. The payload must hold
// at least those two.
uint16_t CommandOf(const CapturedDatagram& datagram) {
    uint16_t command = 0;
    std::memcpy(&command, datagram.payload.data(), sizeof command);
    return command;
}

TEST_F(CommissioningCliTest, AssignsTheFactoryAddressBatchAndRetriesTheLostOne) {
    Output search = Cli("search --json --idle 2");
    auto byMac = Devices(search.text, "mac");
    std::vector<std::string> macs;
    std::string lossy;
    for (const auto& [mac, device] : byMac) {
        if (device["ip"].toString() == "192.168.1.10") {
            if (device["dataPort"].toInt() == 5008) {
                lossy = mac;
            } else {
                macs.push_back(mac);
            }
        }
    }
    ASSERT_EQ(macs.size(), 8u) << search.text;
    ASSERT_FALSE(lossy.empty());
    std::string named;
    for (const std::string& mac : macs) {
        named += " " + mac;
    }
    named += " " + lossy;
    const std::string values = " --first 192.168.77.100 --mask 255.255.255.0 "
                               "--gateway 192.168.77.1 --dns 192.168.77.1 --idle 2";

    // The plan skips the camera already at .103 and sends nothing. MACs
    // may be named in any case, with - or :.
    std::string spelled = named;
    for (char& c : spelled) {
        c = c == ':' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    Output plan = Cli("assign --dry-run --json" + values + spelled);
    EXPECT_EQ(plan.status, 0) << plan.text;
    auto planned = Devices(plan.text, "mac");
    EXPECT_EQ(planned[macs[2]]["newIp"].toString(), "192.168.77.102");
    EXPECT_EQ(planned[macs[3]]["newIp"].toString(), "192.168.77.104");
    EXPECT_EQ(planned[lossy]["newIp"].toString(), "192.168.77.109");
    EXPECT_EQ(planned[lossy]["state"].toString(), "Planned");
    EXPECT_EQ(Devices(Cli("search --json --idle 2").text, "ip").size(), 2u);

    std::map<std::string, std::string> newIp;
    for (const auto& [mac, device] : planned) {
        newIp[mac] = device["newIp"].toString().toStdString();
    }
    Output assign;
    std::vector<CapturedDatagram> wire;
    {
        WireCapture capture(m_prefix + "-lan", "br0");
        ASSERT_TRUE(capture.Ready());
        assign = Cli("assign --json --wait 5" + values + named);
        wire = capture.Datagrams();
    }
    EXPECT_EQ(assign.status, 1) << assign.text;
    auto assigned = Devices(assign.text, "mac");
    for (const std::string& mac : macs) {
        EXPECT_EQ(assigned[mac]["state"].toString(), "Answered at its new address") << mac;
    }
    EXPECT_EQ(assigned[lossy]["state"].toString(), "Not confirmed");

    // Every change frame on the wire is the device's own record, as its
    // search reply carried it, with only the six network fields changed.
    std::map<std::string, DeviceRecord> replied;
    std::vector<DeviceRecord> changes;
    for (const CapturedDatagram& datagram : wire) {
        if (datagram.payload.size() != lt::discovery::NETWORK_CHANGE_SIZE) {
            continue;
        }
        const DeviceRecord record = RecordOf(datagram);
        const std::string mac(lt::discovery::FieldText(record.mac));
        if (CommandOf(datagram) == CMD_SEARCH && replied.count(mac) == 0) {
            replied[mac] = record;
        } else if (CommandOf(datagram) == CMD_SET_NETWORK &&
                   datagram.destinationPort == SEARCH_DEVICE_PORT) {
            changes.push_back(record);
        }
    }
    ASSERT_EQ(changes.size(), 9u);
    for (const DeviceRecord& change : changes) {
        const std::string mac(lt::discovery::FieldText(change.mac));
        SCOPED_TRACE(mac);
        ASSERT_EQ(replied.count(mac), 1u);
        const auto* sent = reinterpret_cast<const uint8_t*>(&change);
        const auto* found = reinterpret_cast<const uint8_t*>(&replied[mac]);
        for (size_t offset = 0; offset < sizeof(DeviceRecord); ++offset) {
            if (!InNetworkField(offset)) {
                ASSERT_EQ(sent[offset], found[offset]) << "offset " << offset;
            }
        }
        EXPECT_EQ(lt::discovery::FieldText(change.ip), newIp[mac]);
        EXPECT_EQ(lt::discovery::FieldText(change.subMask), "255.255.255.0");
        EXPECT_EQ(lt::discovery::FieldText(change.gateway), "192.168.77.1");
        EXPECT_EQ(lt::discovery::FieldText(change.dnsServer), "192.168.77.1");
        EXPECT_EQ(change.dataPort, replied[mac].dataPort);
        EXPECT_EQ(change.httpPort, replied[mac].httpPort);
    }

    // The retry of the lost one takes the next free address.
    Output retry = Cli("assign --json --wait 5" + values + " " + lossy);
    EXPECT_EQ(retry.status, 0) << retry.text;
    EXPECT_EQ(Devices(retry.text, "mac")[lossy]["state"].toString(),
              "Answered at its new address");

    auto after = Devices(Cli("search --json --idle 2").text, "mac");
    for (const std::string& mac : macs) {
        EXPECT_EQ(after[mac]["ip"].toString().toStdString(), newIp[mac]);
    }
    EXPECT_NE(after[lossy]["ip"].toString(), "192.168.1.10");
}

// The demo LAN with two cameras that share one MAC, as a cloned one does.
class ClonedMacCliTest : public DemoLanCliTest {
protected:
    static constexpr const char* CLONED_MAC = "00:1A:2B:CC:00:01";
    std::string PresetArgs() const override {
        // The first one's version is made to run in a spreadsheet.
        return std::string(" --device kind=ipc,ip=192.168.77.60,version==1+2,mac=") + CLONED_MAC +
               " --device kind=ipc,ip=192.168.77.61,clone-mac=true,mac=" + CLONED_MAC;
    }
    // Standard output and error together.
    Output CliWithErrors(const std::string& args) {
        return RunCommand(m_script + " exec " + LT_CLI_PATH + " " + args + " 2>&1");
    }
};

TEST_F(ClonedMacCliTest, AssignRefusesAClonedMacAndPlansAroundTheRouter) {
    auto byIp = Devices(Cli("search --json --idle 2").text, "ip");
    ASSERT_EQ(byIp["192.168.77.60"]["mac"].toString(), CLONED_MAC);
    ASSERT_EQ(byIp["192.168.77.61"]["mac"].toString(), CLONED_MAC);
    const std::string first = byIp["192.168.77.11"]["mac"].toString().toStdString();
    const std::string second = byIp["192.168.77.12"]["mac"].toString().toStdString();
    const std::string third = byIp["192.168.77.13"]["mac"].toString().toStdString();
    ASSERT_FALSE(first.empty() || second.empty() || third.empty());
    // search --csv writes a cell that starts as a formula as text.
    const Output csv = Cli("search --csv --idle 2");
    EXPECT_NE(csv.text.find(",'=1+2,"), std::string::npos) << csv.text;
    const std::string mask = " --mask 255.255.255.0 --idle 2 ";

    // This PC is .2; the router and the name server are never handed out.
    Output plan = Cli("assign --dry-run --json --first 192.168.77.1 --gateway 192.168.77.3 "
                      "--dns 192.168.77.4" + mask + first + " " + second);
    EXPECT_EQ(plan.status, 0) << plan.text;
    auto planned = Devices(plan.text, "mac");
    EXPECT_EQ(planned[first]["newIp"].toString(), "192.168.77.1");
    EXPECT_EQ(planned[second]["newIp"].toString(), "192.168.77.5");

    const struct {
        const char* what;
        std::string args;
        const char* error;
    } refused[] = {
        {"the router at the subnet's end",
         "--first 192.168.77.252 --gateway 192.168.77.254" + mask + first + " " + second + " " +
             third,
         "only 2 free address(es)"},
        {"a router outside the subnet", "--first 192.168.77.200 --gateway 10.0.0.1" + mask + first,
         "the gateway 10.0.0.1 is no host of 192.168.77.0/24"},
        {"a cloned MAC",
         "--first 192.168.77.200 --gateway 192.168.77.1" + mask + CLONED_MAC,
         "answered from 192.168.77.60 and 192.168.77.61"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        Output run = CliWithErrors("assign --wait 1 " + c.args);
        EXPECT_EQ(run.status, 1) << run.text;
        EXPECT_NE(run.text.find(c.error), std::string::npos) << run.text;
    }
    // Nothing was sent: every device is where it was.
    auto after = Devices(Cli("search --json --idle 2").text, "ip");
    EXPECT_EQ(after.size(), byIp.size());
    EXPECT_EQ(after["192.168.77.60"]["mac"].toString(), CLONED_MAC);
    EXPECT_EQ(after["192.168.77.61"]["mac"].toString(), CLONED_MAC);
}

}  // namespace
}  // namespace lt::cli::testing
