// A site of 200 devices on the second segment (e2e/site.json): 96 cameras
// on V2.0.0, 64 on V2.1.0 and 40 recorders on V2.0.0. The installer filters
// the list to the site's cameras, ticks them by version, upgrades them 16 at
// once, cancels halfway, retries the ones left with one click, and hands
// over the report. The site's bridge port stays down outside this journey.
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "app/tests/combo_pick.h"
#include "e2e/journeys.h"
#include "toolkit/combo.h"
#include "toolkit/control.h"
#include "toolkit/list.h"
#include "toolkit/paint_manager.h"

namespace lt::e2e {

namespace {

constexpr int SITE_CAMERAS_OLD = 96;
constexpr const char* SUCCESS = "Upgrade Success.";
constexpr milliseconds SITE_LIMIT{120000};

std::string SiteIp(int host) {
    return "192.168.88." + std::to_string(host);
}

// Hosts 50..145 cameras on V2.0.0, 146..209 cameras on V2.1.0, 210..249
// recorders on V2.0.0.
std::vector<std::string> SiteDevices(int first, int end) {
    std::vector<std::string> ips;
    for (int host = first; host < end; ++host) {
        ips.push_back(SiteIp(host));
    }
    return ips;
}

bool PlugSite(bool plugged) {
    const char* lan = std::getenv("LT_E2E_LAN_NS");
    if (lan == nullptr || *lan == '\0') {
        std::fprintf(stderr, "e2e: LT_E2E_LAN_NS is not set (run through e2e/run)\n");
        return false;
    }
    const std::string command = std::string("ip -n ") + lan + " link set site0 " +
                                (plugged ? "up" : "down");
    return std::system(command.c_str()) == 0;
}

// Opens the Tick menu with a click and goes down to the entry with the keys
// (the menu takes no release just after it opened).
void PickTick(const std::string& text) {
    lt::apptest::PickComboEntry(dynamic_cast<CComboUI*>(Session().Find("devicetickcombo")), text);
    RunEventsFor(milliseconds(30));
}

// The addresses of the ticked rows of the device list.
std::set<std::string> TickedDevices() {
    std::set<std::string> ticked;
    CListUI* list = Session().DeviceList();
    for (int row = 0; row < list->GetCount(); ++row) {
        if (LanSession::Ticked(list, row)) {
            ticked.insert(LanSession::Cell(list, row, DEVICE_IP_COLUMN));
        }
    }
    return ticked;
}

std::map<std::string, int> ProgressCounts(const std::vector<std::string>& ips) {
    std::map<std::string, int> counts;
    for (const std::string& ip : ips) {
        std::string text = Session().DeviceCell(ip, DEVICE_PROGRESS_COLUMN);
        if (!text.empty() && text.back() == '%') {
            text = "%";
        }
        ++counts[text];
    }
    return counts;
}

std::string Describe(const std::map<std::string, int>& counts) {
    std::string text;
    for (const auto& [what, count] : counts) {
        text += (text.empty() ? "" : ", ") + std::to_string(count) + " \"" + what + "\"";
    }
    return text;
}

// "Export Report..." from the site menu, with the mouse, saved as `csv`
// (the PDF goes beside it).
void ExportReport(const std::string& csv) {
    SaveFromSiteMenu("menu_site_exportreport", csv);
}

// The lines of the report, its header first.
std::vector<std::string> CsvLines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

int LinesWith(const std::vector<std::string>& lines, const std::string& text) {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
        return l.find(text) != std::string::npos;
    }));
}

void ExpectPdf(const std::string& path) {
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    EXPECT_GT(std::filesystem::file_size(path), 1000u);
    std::ifstream in(path, std::ios::binary);
    std::string head(5, '\0');
    in.read(head.data(), 5);
    EXPECT_EQ(head, "%PDF-");
}

}  // namespace

TEST(SiteBatch, FilterTickUpgradeCancelRetryAndReportOnTwoHundredDevices) {
    LanSession& s = Session();
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    const std::string folder = files.path().toStdString();
    const std::vector<std::string> site = SiteDevices(50, 250);
    const std::vector<std::string> oldCameras = SiteDevices(50, 50 + SITE_CAMERAS_OLD);

    ASSERT_TRUE(PlugSite(true));
    ASSERT_TRUE(WaitFor(
        [&] {
            const std::vector<std::string> found = s.Search();
            return std::all_of(site.begin(), site.end(), [&](const std::string& ip) {
                return std::find(found.begin(), found.end(), ip) != found.end();
            });
        },
        milliseconds(30000)))
        << "the site's devices do not all answer the search";
    s.AddFromSearch(site);
    ASSERT_TRUE(WaitFor(
        [&] {
            return std::all_of(site.begin(), site.end(), [&](const std::string& ip) {
                return s.DeviceCell(ip, DEVICE_STATUS_COLUMN) == "Online";
            });
        },
        milliseconds(30000)))
        << "not every device of the site came online";
    s.TickOnly(s.DeviceList(), DEVICE_IP_COLUMN, {});

    // 1. The site's cameras only, by typing into the filter box.
    Type(s.Widget(), s.Find("devicefilteredit"), "IPC 192.168.88.");
    RunEventsFor(milliseconds(50));
    CListUI* list = s.DeviceList();
    int shownSite = 0;
    for (const std::string& ip : site) {
        const int row = s.DeviceRow(ip);
        ASSERT_GE(row, 0) << ip;
        const bool camera = s.DeviceCell(ip, DEVICE_KIND_COLUMN) == "IPC";
        EXPECT_EQ(list->GetItemAt(row)->IsOwnVisible(), camera) << ip;
        shownSite += camera ? 1 : 0;
    }
    EXPECT_EQ(shownSite, 160);

    // 2. By version: the shown cameras on V2.0.0, and no recorder on the
    // same version.
    PickTick("All at or below version V2.0.0");
    EXPECT_EQ(TickedDevices(), std::set<std::string>(oldCameras.begin(), oldCameras.end()));

    // 3. 16 at once.
    Type(s.Widget(), s.Find("batchsizeedit"), "16");
    s.ChooseFile(FirmwareFile("IPC_V2.1.0.img"));
    s.ClickOn("scanbtn");
    s.TakeMessages();
    s.ClickOn("upgradeallbtn");
    EXPECT_TRUE(s.TakeMessages().empty());
    ASSERT_FALSE(s.Find("upgradeallbtn")->IsEnabled()) << "no upgrade started";

    // 4. Halfway: some done, many still waiting; never more than 16 at work.
    int mostAtWork = 0;
    std::map<std::string, int> counts;
    ASSERT_TRUE(WaitFor(
        [&] {
            counts = ProgressCounts(oldCameras);
            mostAtWork = std::max(mostAtWork, counts["%"]);
            return counts[SUCCESS] >= 32 && counts["Waiting"] >= 16;
        },
        SITE_LIMIT))
        << Describe(counts);
    EXPECT_LE(mostAtWork, 16);
    ASSERT_TRUE(s.Find("stopupgradebtn")->IsEnabled());
    s.ClickOn("stopupgradebtn");
    ASSERT_TRUE(UpgradeModeLeft() || WaitFor([&] { return s.Find("upgradeallbtn")->IsEnabled(); },
                                             SITE_LIMIT));
    counts = ProgressCounts(oldCameras);
    const int done = counts[SUCCESS];
    const int cancelled = counts["Not started: cancelled"] + counts["Cancelled"];
    EXPECT_EQ(done + cancelled, SITE_CAMERAS_OLD) << Describe(counts);
    EXPECT_GE(counts["Not started: cancelled"], 16) << Describe(counts);
    std::printf("site batch cancelled halfway: %s\n", Describe(counts).c_str());

    const std::string firstCsv = folder + "/cancelled.csv";
    ExportReport(firstCsv);
    {
        const std::vector<std::string> lines = CsvLines(firstCsv);
        ASSERT_EQ(lines.size(), 1u + SITE_CAMERAS_OLD) << "a header and each ticked camera";
        EXPECT_EQ(LinesWith(lines, ",Succeeded,"), done);
        EXPECT_EQ(LinesWith(lines, "cancelled"), cancelled);
        for (const std::string& ip : oldCameras) {
            EXPECT_EQ(LinesWith(lines, "," + ip + ","), 1) << ip;
        }
    }
    ExpectPdf(folder + "/cancelled.pdf");

    // The ones done come back on the new version.
    ASSERT_TRUE(WaitFor(
        [&] {
            return std::all_of(oldCameras.begin(), oldCameras.end(), [&](const std::string& ip) {
                return s.DeviceCell(ip, DEVICE_PROGRESS_COLUMN) != SUCCESS ||
                       (s.DeviceCell(ip, DEVICE_VERSION_COLUMN) == "V2.1.0" &&
                        s.DeviceCell(ip, DEVICE_STATUS_COLUMN) == "Online");
            });
        },
        SITE_LIMIT));

    // 5. One click beside the summary ticks the ones left, and only them
    // (every shown camera is ticked before it), and Upgrade retries them.
    PickTick("What the filter shows");
    ASSERT_EQ(TickedDevices().size(), 160u);
    ASSERT_TRUE(s.Find("retryfailedbtn")->IsVisible()) << "no retry beside the summary";
    s.ClickOn("retryfailedbtn");
    std::set<std::string> left;
    for (const std::string& ip : oldCameras) {
        if (s.DeviceCell(ip, DEVICE_PROGRESS_COLUMN) != SUCCESS) {
            left.insert(ip);
        }
    }
    EXPECT_EQ(TickedDevices(), left);
    s.ClickOn("upgradeallbtn");
    EXPECT_TRUE(s.TakeMessages().empty());
    ASSERT_FALSE(s.Find("upgradeallbtn")->IsEnabled()) << "the retry did not start";
    ASSERT_TRUE(WaitFor(
        [&] {
            return std::all_of(oldCameras.begin(), oldCameras.end(), [&](const std::string& ip) {
                return s.DeviceCell(ip, DEVICE_PROGRESS_COLUMN) == SUCCESS &&
                       s.DeviceCell(ip, DEVICE_VERSION_COLUMN) == "V2.1.0" &&
                       s.DeviceCell(ip, DEVICE_STATUS_COLUMN) == "Online";
            });
        },
        SITE_LIMIT))
        << Describe(ProgressCounts(oldCameras));
    EXPECT_TRUE(UpgradeModeLeft());

    // 6. The retry's report.
    const std::string csv = folder + "/retry.csv";
    ExportReport(csv);
    {
        const std::vector<std::string> lines = CsvLines(csv);
        ASSERT_EQ(lines.size(), 1u + left.size());
        EXPECT_EQ(LinesWith(lines, ",Succeeded,"), static_cast<int>(left.size()));
        for (const std::string& ip : left) {
            EXPECT_EQ(LinesWith(lines, "," + ip + ",V2.0.0,V2.1.0,"), 1) << ip;
        }
    }
    ExpectPdf(folder + "/retry.pdf");

    // The site leaves the list and the LAN again for the journeys after.
    Type(s.Widget(), s.Find("devicefilteredit"), "");
    s.TickOnly(list, DEVICE_IP_COLUMN, site);
    s.ClickOn("deleteallbtn");
    EXPECT_LT(s.DeviceRow(site.front()), 0);
    s.TakeMessages();
    EXPECT_TRUE(PlugSite(false));
}

}  // namespace lt::e2e
