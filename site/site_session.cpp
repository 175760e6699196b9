#include "site/site_session.h"

#include <set>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>

#include "site/activity_log.h"
#include "site/activity_log_file.h"

namespace lt::site {

SiteSession::SiteSession(QString service, WholeFileWriter writer)
    : m_passwords(std::move(service)),
      m_context(std::make_unique<QObject>()),
      m_saver(std::make_unique<SiteSaver>(std::move(writer))) {
    m_saver->SetResultsReady([context = m_context.get(), this] {
        QMetaObject::invokeMethod(context, [this] { TakeSaveResults(); }, Qt::QueuedConnection);
    });
    m_passwords.SetUnavailableHandler([this](const QString& message) {
        if (m_notice) {
            m_notice(message, m_passwords.UnavailableReason());
        } else {
            Tell(message);
        }
    });
}

// Nothing is saved here, so Finish has to come first. Being declared last, m_context is destroyed
// first, which cancels a deferred save still waiting.
SiteSession::~SiteSession() = default;

QString SiteSession::DefaultSitePath() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("default-site.json"));
}

void SiteSession::SetSnapshotSource(std::function<SiteSnapshot()> source) {
    m_source = std::move(source);
}

void SiteSession::SetMessageHandler(std::function<void(const QString&)> handler) {
    m_message = std::move(handler);
}

void SiteSession::SetNoticeHandler(std::function<void(const QString&, const QString&)> handler) {
    m_notice = std::move(handler);
}

void SiteSession::Tell(const QString& message) {
    if (m_message) {
        m_message(message);
    }
}

QString SiteSession::DisplayName() const {
    if (Path().isEmpty()) {
        return QStringLiteral("Site not saved");
    }
    // The paths are compared as text, so another spelling of the default path shows its file name
    // instead.
    if (Path() == DefaultSitePath()) {
        return QStringLiteral("Default site");
    }
    return QFileInfo(Path()).fileName();
}

bool SiteSession::Open(const QString& path, bool missingIsNew, Ready ready) {
    if (!m_loading) {
        SaveNow();
    }
    SiteLoad load = m_document.Open(path, missingIsNew);
    if (load.problem != SiteProblem::None) {
        Tell(load.message);
        return false;
    }
    if (!load.message.isEmpty()) {
        // Devices left out: the user learns which before a save drops them.
        Tell(load.message);
    }
    // A file of the older format (or a new site) brings its log along; the
    // log file beside it is started over from that at the next save.
    const bool rewriteLog = load.logInSite;
    LogLoad log;
    if (rewriteLog) {
        for (LogEntry& entry : m_document.Current().log) {
            log.entries.push_back(std::move(entry));
            if (log.entries.size() > MAX_LOG_ENTRIES) {
                log.entries.pop_front();
            }
        }
    } else {
        log = LoadLogFile(LogPathFor(path));
    }
    m_document.Current().log.clear();
    m_log = log.entries;
    m_unsaved.clear();
    m_saver->Bind(path, std::move(log.entries), log.lines, rewriteLog || !log.whole);
    m_stored.clear();
    m_loading = true;
    std::vector<QString> ips;
    for (const SiteDevice& device : m_document.Current().devices) {
        ips.push_back(QString::fromStdString(device.ip));
    }
    const Site site = m_document.Current();
    const uint64_t generation = ++m_openGeneration;
    m_passwords.FetchAll(site.id, ips,
                         [this, site, generation, ready = std::move(ready)](
                             const QHash<QString, QString>& passwords) {
                             // A later Open replaced this one.
                             if (generation != m_openGeneration) {
                                 return;
                             }
                             m_stored = passwords;
                             m_loading = false;
                             ready(site, passwords);
                         });
    return true;
}

bool SiteSession::SaveAs(const QString& path) {
    if (m_source && !m_loading) {
        const SiteSnapshot snapshot = m_source();
        m_document.Current().devices = snapshot.devices;
        m_document.Current().firmwarePath = snapshot.firmwarePath;
    }
    Site copy = m_document.Current();
    copy.id = NewSite().id;
    // The user waits for this one to say whether it worked; saves of the
    // old file still queued go first.
    m_saver->WaitUntilIdle();
    TakeSaveResults();
    m_saver->Bind(path, m_log, 0, true);
    m_saver->Save(copy, {});
    m_unsaved.clear();
    m_saver->WaitUntilIdle();
    const std::vector<SaveResult> results = m_saver->TakeResults();
    if (results.empty() || !results.back().saved) {
        Tell(results.empty() ? QStringLiteral("%1 was not saved.").arg(path) : results.back().error);
        // Back to the old file, whose log is started over so that nothing
        // logged meanwhile is missing from it.
        if (!Path().isEmpty()) {
            m_saver->Bind(Path(), m_log, 0, true);
        }
        return false;
    }
    m_document.Bind(path, std::move(copy));
    // A new id: the store has nothing under it yet.
    m_stored.clear();
    m_saveFailing = false;
    SaveNow();
    return true;
}

void SiteSession::Log(const char* action, const QString& device, const QString& detail,
                      lt::discovery::ProtocolKind protocol) {
    LogEntry entry = MakeLogEntry(action, device, detail, protocol);
    m_log.push_back(entry);
    if (m_log.size() > MAX_LOG_ENTRIES) {
        m_log.pop_front();
    }
    m_unsaved.push_back(std::move(entry));
    Changed();
}

void SiteSession::Changed() {
    if (m_savePending) {
        return;
    }
    m_savePending = true;
    QTimer::singleShot(0, m_context.get(), [this] {
        // A direct SaveNow since then has cleared the flag and left nothing to do.
        if (m_savePending) {
            SaveNow();
        }
    });
}

void SiteSession::SaveNow() {
    m_savePending = false;
    if (m_loading) {
        // The list is about to be replaced by the site being opened; it
        // saves itself once it is in place.
        return;
    }
    if (m_document.Path().isEmpty()) {
        // Kept in no file: the passwords stay with the devices of this run.
        return;
    }
    if (m_source) {
        const SiteSnapshot snapshot = m_source();
        m_document.Current().devices = snapshot.devices;
        m_document.Current().firmwarePath = snapshot.firmwarePath;
        SyncPasswords(snapshot);
    }
    const Site& current = m_document.Current();
    Site site;
    site.id = current.id;
    site.firmwarePath = current.firmwarePath;
    site.devices = current.devices;
    m_saver->Save(std::move(site), std::exchange(m_unsaved, {}));
}

void SiteSession::TakeSaveResults() {
    for (const SaveResult& result : m_saver->TakeResults()) {
        if (result.saved) {
            m_saveFailing = false;
        } else if (!m_saveFailing) {
            // Said once; a later change tries again without saying it again.
            m_saveFailing = true;
            Tell(result.error);
        }
    }
}

void SiteSession::SyncPasswords(const SiteSnapshot& snapshot) {
    const QString& id = m_document.Current().id;
    std::set<QString> listed;
    for (size_t i = 0; i < snapshot.devices.size(); ++i) {
        const QString ip = QString::fromStdString(snapshot.devices[i].ip);
        const QString password = i < snapshot.passwords.size() ? snapshot.passwords[i] : QString();
        listed.insert(ip);
        const auto known = m_stored.constFind(ip);
        if (known == m_stored.constEnd() || *known != password) {
            m_passwords.Store(id, ip, password);
            m_stored.insert(ip, password);
        }
    }
    for (auto it = m_stored.begin(); it != m_stored.end();) {
        if (listed.count(it.key()) == 0) {
            m_passwords.Forget(id, it.key());
            it = m_stored.erase(it);
        } else {
            ++it;
        }
    }
}

bool SiteSession::Finish(std::chrono::milliseconds limit) {
    SaveNow();
    m_saver->WaitUntilIdle();
    TakeSaveResults();
    return m_passwords.WaitForWrites(limit);
}

}  // namespace lt::site
