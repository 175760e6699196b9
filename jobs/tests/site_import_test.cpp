// The CSV import through its API: the file read on a worker, its devices
// listed over the owner's turns and logged, a device listed meanwhile
// skipped in the summary, a file that cannot be read, and a cancel.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

#include "device/tests/lan_test.h"
#include "jobs/site_import.h"
#include "jobs/tests/owner_thread.h"
#include "jobs/working_list.h"
#include "jobs/working_site.h"
#include "site/activity_log.h"

namespace {

using lt::discovery::FieldText;
using lt::discovery::SetFieldText;
using lt::jobs::SiteImport;
using lt::jobs::WorkingList;
using lt::jobstest::OwnerThread;
using lt::jobstest::Workers;

struct Told : lt::jobs::SiteImportListener {
    std::vector<std::string> listed;
    std::vector<std::string> ends;  // "ended: ...", "failed: ...", "dropped"
    void OnImportedListed(const CUpgradeDevice& device) override {
        listed.emplace_back(FieldText(device.RecordCopy().ip));
    }
    void OnImportEnded(const QString& summary) override {
        ends.push_back("ended: " + summary.toStdString());
    }
    void OnImportFailed(const QString& error) override {
        ends.push_back("failed: " + error.toStdString());
    }
    void OnImportDropped() override { ends.emplace_back("dropped"); }
};

class SiteImportTest : public lt::testing::LanTest {
protected:
    OwnerThread m_owner;
    Workers m_workers;
    lt::jobstest::NoStatusRetries m_retries;
    Told m_told;
    WorkingList m_list{m_listener, m_retries, m_owner.Poster()};
    lt::jobs::WorkingSite m_site;
    SiteImport m_import{m_list, m_site, m_told, m_owner.Poster(), m_workers.Runner()};
    QTemporaryDir m_dir;

    ~SiteImportTest() override {
        m_workers.JoinAll();
        m_owner.Leave();
        for (std::unique_ptr<CUpgradeDevice>& device : m_list.TakeAll()) {
            m_list.Forget(device.get());
            m_devices.push_back(std::move(device));
        }
    }
    // A file of `count` recorders at 127.0.6.1.. (nothing answers there)
    // and one line with a bad address, its last.
    QString File(int count) {
        QByteArray bytes = "IP,Type,User Name,Password\r\n";
        for (int host = 1; host <= count; ++host) {
            bytes += "127.0.6." + QByteArray::number(host) + ",NVR,admin,pw\r\n";
        }
        bytes += "127.0.6.300,NVR,admin,pw\r\n";
        const QString path = m_dir.filePath(QStringLiteral("devices.csv"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    void Append(const std::string& ip) {
        auto device = std::make_unique<CUpgradeDevice>();
        DeviceRecord record{};
        SetFieldText(record.ip, ip);
        device->SetRecord(record);
        m_list.Append(std::move(device), false);
    }
    int LogLinesWith(const QString& text) const {
        int lines = 0;
        for (const lt::site::LogEntry& entry : m_site.Session().KeptLog()) {
            lines += entry.detail.contains(text) ? 1 : 0;
        }
        return lines;
    }
};

TEST_F(SiteImportTest, ListsTheFileOverTurnsAndSumsUpWhatWasListedMeanwhile) {
    const QString file = File(100);
    ASSERT_TRUE(m_import.Start(file));
    EXPECT_FALSE(m_import.Start(file)) << "one import at a time";
    // Listed after the file's check against the list, before its turn.
    Append("127.0.6.50");
    ASSERT_TRUE(m_owner.RunUntil([&] { return !m_told.ends.empty(); }));
    EXPECT_FALSE(m_import.Running());
    EXPECT_EQ(m_told.listed.size(), 99u);
    EXPECT_EQ(m_list.Count(), 100u);
    ASSERT_EQ(m_told.ends.size(), 1u);
    EXPECT_EQ(m_told.ends[0],
              "ended: 99 added, 1 skipped: line 51 (already listed), 1 refused: line 102 (IP "
              "address).");
    EXPECT_EQ(LogLinesWith(QStringLiteral("imported from devices.csv")), 99);
    EXPECT_EQ(m_list.Devices()[1]->Password(), "pw");
}

TEST_F(SiteImportTest, AFileThatCannotBeReadListsNothing) {
    ASSERT_TRUE(m_import.Start(m_dir.filePath(QStringLiteral("missing.csv"))));
    ASSERT_TRUE(m_owner.RunUntil([&] { return !m_told.ends.empty(); }));
    EXPECT_EQ(m_told.ends[0].rfind("failed: ", 0), 0u) << m_told.ends[0];
    EXPECT_NE(m_told.ends[0].find("missing.csv could not be read"), std::string::npos);
    EXPECT_FALSE(m_import.Running());
    EXPECT_EQ(m_list.Count(), 0u);
}

// A cancel (a site replaces the list) ends the import at once, while it is
// read or between its turns: nothing more is listed, no summary comes.
TEST_F(SiteImportTest, ACancelStopsTheReadAndTheTurnsSilently) {
    const QString file = File(200);
    ASSERT_TRUE(m_import.Start(file));
    m_import.Cancel();
    m_workers.JoinAll();
    bool reached = false;
    m_owner.Post([&reached] { reached = true; });
    ASSERT_TRUE(m_owner.RunUntil([&reached] { return reached; }));
    EXPECT_EQ(m_list.Count(), 0u) << "the read was for the list that went";

    ASSERT_TRUE(m_import.Start(file));
    ASSERT_TRUE(m_owner.RunUntil([&] { return m_list.Count() > 0; }));
    ASSERT_TRUE(m_import.Running());
    const size_t listed = m_list.Count();
    EXPECT_LT(listed, 200u) << "the rest waits for later turns";
    m_import.Cancel();
    reached = false;
    m_owner.Post([&reached] { reached = true; });
    ASSERT_TRUE(m_owner.RunUntil([&reached] { return reached; }));
    EXPECT_EQ(m_list.Count(), listed);
    EXPECT_TRUE(m_told.ends.empty());
}

}  // namespace
