#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include <QHash>
#include <QObject>
#include <QString>

#include "site/atomic_file.h"
#include "site/password_store.h"
#include "site/site_document.h"
#include "site/site_model.h"
#include "site/site_saver.h"

namespace lt::site {

// What the working list looks like now, taken by the session when it saves.
struct SiteSnapshot {
    std::vector<SiteDevice> devices;
    std::vector<QString> passwords;  // one per device
    QString firmwarePath;
};

// The open site of a running program: its file, its passwords in the secret
// store and its log. Changes are saved together once the event loop is
// free again; the UI thread takes a snapshot of the list and a saver thread
// writes it (site_saver.h), so neither the list's size nor the log's length
// holds up the window. A failed save is told on the UI thread. UI thread
// only.
class SiteSession {
public:
    using Ready = std::function<void(const Site& site, const QHash<QString, QString>& passwords)>;

    // `writer` replaces whole files: the site file, and the log file when it
    // is started over.
    explicit SiteSession(QString service = QStringLiteral("LAN Trevisk"),
                         WholeFileWriter writer = WriteFileAtomically);
    ~SiteSession();
    SiteSession(const SiteSession&) = delete;
    SiteSession& operator=(const SiteSession&) = delete;

    // The site the program reopens at start-up, under the user's data folder.
    static QString DefaultSitePath();

    void SetSnapshotSource(std::function<SiteSnapshot()> source);
    // Messages for the user: a refused file, a failed save.
    void SetMessageHandler(std::function<void(const QString& message)> handler);
    // Notes that need no answer and must hold nothing up (no secret store),
    // with a technical detail; without a handler they go to the messages.
    void SetNoticeHandler(
        std::function<void(const QString& notice, const QString& detail)> handler);

    // Saves the open site, then opens the one at `path`; once its passwords
    // are read, `ready` gets its devices to list (the caller replaces its
    // list and the session saves nothing meanwhile). False, with a message,
    // when the file is refused; the open site then stays open.
    bool Open(const QString& path, bool missingIsNew, Ready ready);
    // Saves the working list as a new site in `path`, which stays open.
    bool SaveAs(const QString& path);

    // Adds an entry to the log for a device reached by `protocol`; the
    // oldest beyond MAX_LOG_ENTRIES goes.
    void Log(const char* action, const QString& device, const QString& detail,
             lt::discovery::ProtocolKind protocol);
    // The kept log, oldest first.
    std::vector<LogEntry> KeptLog() const { return {m_log.begin(), m_log.end()}; }
    // The working list changed: it is saved soon.
    void Changed();
    void SaveNow();
    // For the end of the program: saves and waits for the write, then waits
    // up to `limit` for the secret store. True when everything reached it.
    bool Finish(std::chrono::milliseconds limit);

    // The open site; its log is KeptLog().
    const Site& Current() const { return m_document.Current(); }
    // Empty while no file is bound (the default site was refused).
    const QString& Path() const { return m_document.Path(); }
    // The file's name for the title bar.
    QString DisplayName() const;
    bool Loading() const { return m_loading; }

private:
    void SyncPasswords(const SiteSnapshot& snapshot);
    void TakeSaveResults();
    void Tell(const QString& message);

    PasswordStore m_passwords;
    SiteDocument m_document;
    std::function<SiteSnapshot()> m_source;
    std::function<void(const QString&)> m_message;
    std::function<void(const QString&, const QString&)> m_notice;
    // The passwords of the open site as the secret store has them.
    QHash<QString, QString> m_stored;
    bool m_savePending = false;
    bool m_loading = false;
    bool m_saveFailing = false;
    uint64_t m_openGeneration = 0;
    // The kept log, and its entries not yet handed to the saver.
    std::deque<LogEntry> m_log;
    std::vector<LogEntry> m_unsaved;
    // Context of the deferred save, of save results and of password answers.
    std::unique_ptr<QObject> m_context;
    // Ended before the context: its thread posts to it.
    std::unique_ptr<SiteSaver> m_saver;
};

}  // namespace lt::site
