// The main window's site: the working list kept in a file between runs with
// its passwords in the secret store, the two lists as CSV files, the import
// of devices, the activity log and the devices' web pages.
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>


#include "app/activity_log_wnd.h"
#include "app/list_views.h"
#include "app/main_search_wnd.h"
#include "app/notes.h"
#include "report/batch_report.h"
#include "device/upgrade_device.h"
#include "discovery/address_text.h"
#include "discovery/device_kind.h"
#include "site/activity_log.h"
#include "site/atomic_file.h"
#include "site/device_csv.h"
#include "site/site_session.h"
#include "toolkit/button.h"
#include "toolkit/dialogs.h"
#include "toolkit/edit.h"
#include "toolkit/label.h"
#include "toolkit/list.h"
#include "toolkit/win_api.h"
#include "ui/background_work.h"
#include "ui/menu_wnd.h"
#include "ui/window_frame.h"

using lt::discovery::FieldText;
using lt::discovery::IsRecorderKind;
using lt::discovery::KindPlace;
using lt::discovery::SetFieldText;

namespace {

constexpr const char* SITE_CAPTION = "Site";
// Each entry is a label and its pattern, parted by a bar; a double bar closes the list.
constexpr const char* SITE_FILTER = "Site Files (*.json)|*.json|All Files (*.*)|*.*||";
constexpr const char* CSV_FILTER = "CSV Files (*.csv)|*.csv|All Files (*.*)|*.*||";
constexpr const char* REPORT_CAPTION = "Report";
// How long quitting waits for the secret store to take the last passwords.
constexpr std::chrono::milliseconds SECRET_STORE_WAIT{3000};

// The length is passed along because a string_view need not end in a null character.
QString Text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The web page of a device, or an empty URL when its address is not a
// plain dotted quad: the text comes off the wire and must not name another
// host or path. Port 0 (none known) leaves the browser's default.
QUrl WebPageOf(const DeviceRecord& record) {
    const std::string ip(FieldText(record.ip));
    char canonical[sizeof record.ip] = {};
    SetFieldText(canonical, ip);
    // The address must be its own canonical form. One that normalising would rewrite is refused
    // rather than corrected, so the browser is never sent to a host other than the one the text
    // spells out.
    if (ip.empty() || !NormalizeDottedQuad(canonical) || ip != canonical) {
        return QUrl();
    }
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(Text(ip));
    if (record.httpPort != 0) {
        url.setPort(record.httpPort);
    }
    url.setPath(QStringLiteral("/"));
    return url;
}

// Returns false both when the user cancels and when writing fails, but only a failure shows a box.
// The bytes are built by the caller before the dialog opens, so the file holds the list as it was
// at the click, not as it is when the dialog closes.
bool WriteExport(HWND owner, const char* proposedName, const QByteArray& bytes) {
    CDuiString path(proposedName);
    if (!ShowSaveFileDialog(owner, CSV_FILTER, path)) {
        return false;
    }
    QString error;
    if (!lt::site::WriteFileAtomically(Text(path), bytes, &error)) {
        MessageBoxA(owner, error.toStdString().c_str(), "Export", MB_OK | MB_ICONERROR);
        return false;
    }
    return true;
}

}  // namespace

void CMainSearchWnd::SetStartSite(const QString& path) {
    // Only kept here: InitSite reads the path, so it has to be set before that runs.
    m_startSitePath = path;
}

void CMainSearchWnd::InitSite() {
    // The snapshot source and both handlers are set before Open below, so that whatever opening
    // the site reports already has a place to go.
    m_site.Session().SetSnapshotSource([this] { return TakeSiteSnapshot(); });
    m_site.Session().SetMessageHandler([this](const QString& message) {
        MessageBoxA(m_hWnd, message.toStdString().c_str(), SITE_CAPTION, MB_OK | MB_ICONWARNING);
    });
    // A modal box here would hold up the saved devices' logins, which wait
    // for their passwords: the hint line says it, the detail in its tip.
    m_site.Session().SetNoticeHandler([this](const QString& notice, const QString& detail) {
        if (m_controls.searchHint != nullptr) {
            m_controls.searchHint->SetText(notice.toStdString().c_str());
            m_controls.searchHint->SetToolTip(detail.toStdString().c_str());
        }
    });
    // With no start path nothing is opened, and the window begins with the list it has.
    if (!m_startSitePath.isEmpty()) {
        m_site.Session().Open(m_startSitePath, true, [this](const lt::site::Site& site,
                                                   const QHash<QString, QString>& passwords) {
            ListSite(site, passwords);
        });
    }
    // Runs whether or not a site was opened. While one is loading the label says so, and ListSite
    // calls this again when the devices are there.
    ShowSiteName();
}

void CMainSearchWnd::FinishSite() {
    // May hold up the caller for as long as SECRET_STORE_WAIT, 3 seconds; passwords the store has
    // not taken by then are not waited for.
    m_site.Session().Finish(SECRET_STORE_WAIT);
}

void CMainSearchWnd::SiteChanged() {
    m_site.Session().Changed();
}

void CMainSearchWnd::ShowSiteName() {
    if (m_controls.siteText != nullptr) {
        const QString name =
            m_site.Session().Loading() ? QStringLiteral("Loading site…") : m_site.Session().DisplayName();
        m_controls.siteText->SetText(name.toStdString().c_str());
    }
    if (m_controls.siteBtn != nullptr) {
        // An empty path means that the site has no file, which the tip says in words instead of
        // showing nothing.
        const QString where = m_site.Session().Path().isEmpty()
                                  ? QStringLiteral("This site is kept in no file.")
                                  : m_site.Session().Path();
        m_controls.siteBtn->SetToolTip(where.toStdString().c_str());
    }
}

// True means that the caller must stop: a site being loaded will replace the whole list through
// ListSite, and a device added now would go with the old one. The user gets a note instead.
bool CMainSearchWnd::RefuseAddWhileSiteLoads() {
    if (!m_site.Session().Loading()) {
        return false;
    }
    ShowNote(SITE_LOADING);
    return true;
}

lt::site::SiteSnapshot CMainSearchWnd::TakeSiteSnapshot() const {
    // The row's box is what the user sees; the header box ticks rows
    // without their devices knowing.
    return lt::jobs::WorkingSite::SnapshotOf(
        m_list,
        [this](int row) {
            // A row without a tick box falls back on the device's own flag. The row number serves
            // as the index into Devices() as well, so rows and devices must keep the same order.
            const CCheckBoxUI* tick = RowTickBox(m_controls.devicesList, row);
            return tick != nullptr ? tick->GetCheck()
                                   : m_list.Devices()[static_cast<size_t>(row)]->Ticked() != 0;
        },
        m_controls.pathEdit != nullptr ? Text(m_controls.pathEdit->GetText()) : QString());
}

void CMainSearchWnd::ListSite(const lt::site::Site& site,
                              const QHash<QString, QString>& passwords) {
    // Results of an add click and an import still being listed belong to
    // the list that goes.
    m_adding.Clear();
    m_import.Cancel();
    // TakeAll hands over the ownership of the old devices, so the list is already empty when they
    // are destroyed one by one and the saved ones can be added to it.
    OwnedDevices old = m_list.TakeAll();
    for (std::unique_ptr<CUpgradeDevice>& device : old) {
        DestroyDevice(std::move(device));
    }
    // Passwords are looked up by address. A device without one in the table is still listed, with
    // an empty password.
    for (const lt::site::SiteDevice& saved : site.devices) {
        (void)lt::jobs::WorkingSite::ListSaved(m_list, saved,
                                               passwords.value(Text(saved.ip)).toStdString());
    }
    // The rows are built once, after all devices are in the list, instead of once for each device.
    RefillDeviceList();
    if (m_controls.pathEdit != nullptr) {
        m_controls.pathEdit->SetText(site.firmwarePath.toStdString().c_str());
    }
    // Only the note about loading is cleared, recognised by its text; any other note in these two
    // lines stays.
    for (CLabelUI* hint : {m_controls.searchHint, m_controls.manualHint}) {
        if (hint != nullptr && std::string_view(hint->GetText()) == SITE_LOADING) {
            hint->SetText("");
        }
    }
    ShowSiteName();
}

void CMainSearchWnd::LogDevice(const char* action, const DeviceRecord& record,
                               const QString& detail, lt::discovery::ProtocolKind protocol) {
    m_site.LogDevice(action, record, detail, protocol);
}

void CMainSearchWnd::LogAdded(const CUpgradeDevice& device, const char* how) {
    m_site.LogAdded(device, how);
}

void CMainSearchWnd::LogUpgradeStart(const CUpgradeDevice& device, const std::string& path,
                                     bool started) {
    m_site.LogUpgradeStart(device, path, started);
}

void CMainSearchWnd::LogUpgradeResult(const CUpgradeDevice& device, bool succeeded,
                                      const std::string& failure) {
    m_site.LogUpgradeResult(device, succeeded, failure);
}

void CMainSearchWnd::LogVersionAfterUpgrade(const CUpgradeDevice& device) {
    // The version goes to two places: the batch record, from which OnExportReportCommand makes its
    // report, and the activity log.
    m_batchRecord.VersionAfter(&device, std::string(FieldText(device.RecordCopy().version)));
    m_site.LogVersionAfterUpgrade(device);
}

void CMainSearchWnd::OnSiteButton() {
    if (m_controls.siteBtn == nullptr) {
        return;
    }
    const RECT& pos = m_controls.siteBtn->GetPos();
    // The button's position is in client coordinates while the menu is placed on the screen, hence
    // the conversion. The menu's corner lands at the lower left of the button.
    POINT at{pos.left, pos.bottom};
    ::ClientToScreen(m_hWnd, &at);
    ShowContextMenu(m_controls.siteBtn, MENU_KIND_SITE, at);
}

void CMainSearchWnd::OnOpenSiteCommand(TNotifyUI&) {
    // A site replaces the list, which an upgrade must keep.
    if (m_batch.IsRunning()) {
        return;
    }
    CDuiString path;
    if (!ShowOpenFileDialog(m_hWnd, SITE_FILTER, path)) {
        return;
    }
    // The list changes in the callback, not here. Until then the old devices stay, and
    // ShowSiteName below can already tell that a site is loading.
    m_site.Session().Open(Text(path), false,
                 [this](const lt::site::Site& site, const QHash<QString, QString>& passwords) {
                     ListSite(site, passwords);
                 });
    ShowSiteName();
}

void CMainSearchWnd::OnSaveSiteAsCommand(TNotifyUI&) {
    CDuiString path(m_site.ProposedSaveName().toStdString());
    if (!ShowSaveFileDialog(m_hWnd, SITE_FILTER, path)) {
        return;
    }
    m_site.Session().SaveAs(Text(path));
    ShowSiteName();
}

void CMainSearchWnd::OnImportCommand(TNotifyUI&) {
    // The order matters to the user: a running batch or import ends the command silently, and only
    // after those is the loading site asked about, since that check also shows a note.
    if (m_batch.IsRunning() || m_import.Running() || RefuseAddWhileSiteLoads()) {
        return;
    }
    CDuiString path;
    if (!ShowOpenFileDialog(m_hWnd, CSV_FILTER, path)) {
        return;
    }
    (void)m_import.Start(Text(path));
}

void CMainSearchWnd::OnImportedListed(const CUpgradeDevice&) {
    // One row is added for each imported device; the rows already shown are left alone.
    AppendDeviceRow();
}

void CMainSearchWnd::OnImportEnded(const QString& summary) {
    MessageBoxA(m_hWnd, summary.toStdString().c_str(), "Import", MB_OK | MB_ICONINFORMATION);
}

void CMainSearchWnd::OnImportFailed(const QString& error) {
    MessageBoxA(m_hWnd, error.toStdString().c_str(), "Import", MB_OK | MB_ICONERROR);
}

void CMainSearchWnd::OnImportDropped() {
    // Uses the same text as a refused add, which ListSite recognises and clears once the site is
    // listed.
    ShowNote(SITE_LOADING);
}

void CMainSearchWnd::OnExportDevicesCommand(TNotifyUI&) {
    WriteExport(m_hWnd, "device-list.csv",
                lt::jobs::WorkingSite::DeviceListExport(m_list, [this](int row) {
                    // Status and progress are taken from the cells as the user sees them, so the
                    // file agrees with the screen.
                    return lt::jobs::WorkingSite::ShownTexts{
                        Text(CellText(m_controls.devicesList, row, DEVICE_STATUS_COLUMN)),
                        Text(CellText(m_controls.devicesList, row, DEVICE_PROGRESS_COLUMN))};
                }));
}

void CMainSearchWnd::OnExportSearchCommand(TNotifyUI&) {
    WriteExport(m_hWnd, "search-list.csv", lt::jobs::WorkingSite::SearchListExport(m_search));
}

void CMainSearchWnd::OnExportReportCommand(TNotifyUI&) {
    // The batch begun last: a firmware upgrade, or a Set Time or Change
    // Password batch.
    const bool settingsLast =
        !m_settingsRecord.Empty() &&
        (m_batchRecord.Empty() || m_settingsRecord.Began() > m_batchRecord.Began());
    const CBatchRecord& record = settingsLast ? m_settingsRecord : m_batchRecord;
    if (record.Empty()) {
        MessageBoxA(m_hWnd, "No batch has run yet: there is nothing to report.", REPORT_CAPTION,
                    MB_OK | MB_ICONINFORMATION);
        return;
    }
    const lt::report::BatchReport report = record.Report();
    // One name for both: the CSV for a spreadsheet, the PDF beside it for
    // the client.
    CDuiString path((report.job.toLower().replace(QLatin1Char(' '), QLatin1Char('-')) +
                     QStringLiteral("-report.csv"))
                        .toStdString());
    if (!ShowSaveFileDialog(m_hWnd, CSV_FILTER, path)) {
        return;
    }
    QString csvPath = Text(path);
    // The ending is added when the user left it out, so "night" becomes "night.csv", while
    // "night.CSV" stays as typed.
    if (!csvPath.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive)) {
        csvPath += QStringLiteral(".csv");
    }
    // Cutting 4 characters relies on the ending made sure of above: "night.csv" becomes "night"
    // and then "night.pdf".
    const QString pdfPath = csvPath.left(csvPath.size() - 4) + QStringLiteral(".pdf");
    QString error;
    // The PDF is tried only after the CSV has been written. If the PDF then fails, the box shows
    // its error and the CSV stays on the disk.
    if (!lt::site::WriteFileAtomically(csvPath, lt::report::ReportCsv(report), &error) ||
        !lt::report::WriteReportPdf(report, pdfPath, &error)) {
        MessageBoxA(m_hWnd, error.toStdString().c_str(), REPORT_CAPTION, MB_OK | MB_ICONERROR);
        return;
    }
    // The PDF is named without its folder, because it lies beside the CSV whose full path is
    // given.
    ShowNote("Report written: " + csvPath.toStdString() + " and " +
             QFileInfo(pdfPath).fileName().toStdString());
}

void CMainSearchWnd::OnLogCommand(TNotifyUI&) {
    lt::ui::RunModalDialog(new CActivityLogWnd(m_site.Session().KeptLog(), m_site.Session().DisplayName()),
                           this, CActivityLogWnd::WIDTH, CActivityLogWnd::HEIGHT);
}

void CMainSearchWnd::OnWebPageCommand(TNotifyUI&) {
    QUrl url;
    // The same command serves the menus of both lists; this flag tells which list the menu was
    // opened on.
    if (m_menuFromSearchList != 0) {
        const int row = m_controls.searchList != nullptr ? m_controls.searchList->SelectedIndex() : -1;
        // The row is checked against the results themselves, because it indexes them and not the
        // list control; a missing control gives -1 and fails here too.
        if (row >= 0 && row < m_search.ResultCount()) {
            url = WebPageOf(m_search.Results()[row]);
        }
    } else if (const CUpgradeDevice* device = DeviceAtCurrentRow()) {
        url = WebPageOf(device->RecordCopy());
    }
    // Without a browser (none installed, or none that the desktop names)
    // the click would otherwise do nothing at all.
    if (url.isValid() && !QDesktopServices::openUrl(url)) {
        ShowNote(NoBrowserNote(url.toString().toStdString()));
    }
}
