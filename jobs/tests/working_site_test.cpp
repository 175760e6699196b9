// The working site through its API: the log of the upgrades of devices
// online on emulated devices, and a listed device saved and listed again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/tests/lan_test.h"
#include "jobs/tests/owner_thread.h"
#include "jobs/working_list.h"
#include "jobs/working_site.h"
#include "site/activity_log.h"

namespace {

using lt::discovery::SetFieldText;
using lt::jobs::WorkingSite;
using lt::testing::DeviceAt;

class WorkingSiteTest : public lt::testing::LanTest {
protected:
    WorkingSite m_site;
    int m_nextIp = 30;

    CUpgradeDevice* Online(uint32_t kind, const std::string& version) {
        lt::devsim::DeviceConfig config =
            DeviceAt("127.0.0." + std::to_string(m_nextIp++), kind);
        config.version = version;
        int emulated;
        return ConnectOnline(config, &emulated);
    }
    // The log's lines as "action: detail".
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        for (const lt::site::LogEntry& entry : m_site.Session().KeptLog()) {
            lines.push_back((entry.action + QStringLiteral(": ") + entry.detail).toStdString());
        }
        return lines;
    }
    static void NewVersion(CUpgradeDevice* device, const char* version) {
        device->UpdateRecord([&](DeviceRecord& record) { SetFieldText(record.version, version); });
    }
};

// Each upgrade gets its start and its end in the log; a camera's new version
// is logged at its next login, a recorder's with the success.
TEST_F(WorkingSiteTest, AnUpgradeIsLoggedFromItsStartToTheVersionAfterIt) {
    struct Case {
        const char* name;
        uint32_t kind;
        bool succeeds;
        std::vector<std::string> lines;
    } cases[] = {
        {"camera", DEV_TYPE_IPC, true,
         {"Upgrade started: File fw.tar, version V1.0.0",
          "Upgrade finished: Upgrade Success. Version V1.0.0; the new version shows at the "
          "next login",
          "Version after upgrade: Version V1.0.0 -> V2.0.0"}},
        {"recorder", DEV_TYPE_NVR, true,
         {"Upgrade started: File fw.tar, version V1.0.0",
          "Upgrade finished: Upgrade Success. Version V1.0.0 -> V2.0.0"}},
        {"failed", DEV_TYPE_IPC, false,
         {"Upgrade started: File fw.tar, version V1.0.0",
          "Upgrade finished: Upgrade Failed. Version V1.0.0; the file is gone"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = Lines().size();
        CUpgradeDevice* device = Online(c.kind, "V1.0.0");
        m_site.LogUpgradeStart(*device, "/firmware/fw.tar", true);
        if (c.kind != DEV_TYPE_IPC) {
            NewVersion(device, "V2.0.0");  // a recorder's login after it has the new one
        }
        m_site.LogUpgradeResult(*device, c.succeeds, c.succeeds ? "" : "the file is gone");
        NewVersion(device, "V2.0.0");
        m_site.LogVersionAfterUpgrade(*device);
        // Logged once: a later login logs nothing more.
        m_site.LogVersionAfterUpgrade(*device);
        const std::vector<std::string> lines = Lines();
        EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<long>(before), lines.end()),
                  c.lines);
    }
}

TEST_F(WorkingSiteTest, ADeviceNotLoggedInOrForgottenLogsNoResult) {
    CUpgradeDevice* device = Online(DEV_TYPE_IPC, "V1.0.0");
    m_site.LogUpgradeStart(*device, "/firmware/fw.tar", false);
    m_site.LogUpgradeResult(*device, true);
    CUpgradeDevice* gone = Online(DEV_TYPE_IPC, "V1.0.0");
    m_site.LogUpgradeStart(*gone, "/firmware/fw.tar", true);
    m_site.Forget(gone);
    m_site.LogUpgradeResult(*gone, false, "stopped");
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "Upgrade finished: Not started: the device is not logged in. File "
                           "fw.tar.",
                           "Upgrade started: File fw.tar, version V1.0.0"}));
}

// What a site keeps of a listed device lists it again as it was.
TEST_F(WorkingSiteTest, ASavedDeviceIsListedAgainAsItWas) {
    CUpgradeDevice* device = Online(DEV_TYPE_NVR, "V3.1.0");
    device->SetTicked(1);
    QString password;
    const lt::site::SiteDevice saved = WorkingSite::ToSiteDevice(*device, &password);
    std::unique_ptr<CUpgradeDevice> again = WorkingSite::DeviceFrom(saved, password.toStdString());
    const DeviceRecord was = device->RecordCopy();
    const DeviceRecord is = again->RecordCopy();
    EXPECT_EQ(lt::discovery::FieldText(is.ip), lt::discovery::FieldText(was.ip));
    EXPECT_EQ(lt::discovery::FieldText(is.mac), lt::discovery::FieldText(was.mac));
    EXPECT_EQ(lt::discovery::FieldText(is.version), "V3.1.0");
    EXPECT_EQ(is.devType, was.devType);
    EXPECT_EQ(is.dataPort, was.dataPort);
    EXPECT_EQ(is.httpPort, was.httpPort);
    EXPECT_EQ(again->Ticked(), 1);
    EXPECT_EQ(again->Snapshot().userName, device->Snapshot().userName);
    EXPECT_EQ(again->Password(), device->Password());
    // Listed again, it logs in with what was saved.
    again->SetListener(&m_listener);
    ASSERT_TRUE(again->StartStatusThread());
    EXPECT_TRUE(m_listener.WaitForStatus(again.get(), {1}, lt::testing::WAIT_LIMIT));
    m_devices.push_back(std::move(again));
}

// The site's file commands on a working list: saved devices listed once
// each, the snapshot the file keeps (the row's tick, the password), and the
// device list's CSV with the texts the rows show.
TEST_F(WorkingSiteTest, SavedDevicesAreListedOnceAndKeptWithTheirRowsTicksAndTexts) {
    lt::jobstest::NoStatusRetries retries;
    lt::jobstest::OwnerThread owner;
    lt::jobs::WorkingList list(m_listener, retries, owner.Poster());
    lt::site::SiteDevice saved;
    saved.devType = DEV_TYPE_DVR;
    saved.ip = "127.0.7.1";
    saved.dataPort = 1;
    saved.userName = "ops";
    saved.ticked = true;
    ASSERT_NE(WorkingSite::ListSaved(list, saved, "pw1", false), nullptr);
    EXPECT_EQ(WorkingSite::ListSaved(list, saved, "pw2", false), nullptr) << "listed already";
    saved.ip = "127.0.7.2";
    saved.ticked = false;
    ASSERT_NE(WorkingSite::ListSaved(list, saved, "", false), nullptr);
    ASSERT_EQ(list.Count(), 2u);

    const lt::site::SiteSnapshot snapshot = WorkingSite::SnapshotOf(
        list, [](int row) { return row == 1; }, QStringLiteral("/fw/DVR_V2.tar"));
    ASSERT_EQ(snapshot.devices.size(), 2u);
    EXPECT_EQ(snapshot.devices[0].ip, "127.0.7.1");
    EXPECT_FALSE(snapshot.devices[0].ticked) << "the row's tick, not the device's";
    EXPECT_TRUE(snapshot.devices[1].ticked);
    EXPECT_EQ(snapshot.devices[0].userName, "ops");
    EXPECT_EQ(snapshot.passwords, (std::vector<QString>{QStringLiteral("pw1"), QString()}));
    EXPECT_EQ(snapshot.firmwarePath, QStringLiteral("/fw/DVR_V2.tar"));

    const QList<QByteArray> lines =
        WorkingSite::DeviceListExport(list, [](int row) {
            return WorkingSite::ShownTexts{row == 0 ? QStringLiteral("Online") : QStringLiteral("Offline"),
                                           row == 0 ? QStringLiteral("Upgrade Success.") : QString()};
        }).split('\n');
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(lines[0].contains("Status,Type,IP Address,")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith("Online,DVR,127.0.7.1,")) << lines[1].toStdString();
    EXPECT_TRUE(lines[1].contains(",Upgrade Success.,")) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].startsWith("Offline,DVR,127.0.7.2,")) << lines[2].toStdString();
    EXPECT_FALSE(lines[1].contains("pw1")) << "no password in an export";

    for (std::unique_ptr<CUpgradeDevice>& device : list.TakeAll()) {
        list.Forget(device.get());
    }
    owner.Leave();
}

}  // namespace
