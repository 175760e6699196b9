#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include <QHash>
#include <QObject>
#include <QString>

namespace lt::site {

// The devices' passwords, in the desktop's secret store (through QtKeychain),
// one entry per site and device address. Never written to a file of ours.
//
// When the secret store fails (none installed, none running, access
// refused), the store says so once through the unavailable handler and
// from then on keeps passwords in memory for this run only. Passwords set in
// this run are always answered from memory.
//
// UI thread only; answers arrive on it through its event loop.
class PasswordStore {
public:
    explicit PasswordStore(QString service = QStringLiteral("LAN Trevisk"));
    // Answers not yet given are dropped.
    ~PasswordStore();
    PasswordStore(const PasswordStore&) = delete;
    PasswordStore& operator=(const PasswordStore&) = delete;

    // Called at most once per store, with a message for the user in plain
    // words; the secret store's own (technical) reason is UnavailableReason().
    void SetUnavailableHandler(std::function<void(const QString& message)> handler);
    bool SessionOnly() const { return m_sessionOnly; }
    const QString& UnavailableReason() const { return m_unavailableReason; }

    // An empty password removes the entry: the default login has none.
    void Store(const QString& siteId, const QString& ip, const QString& password);
    void Forget(const QString& siteId, const QString& ip);

    // The passwords of `ips` in site `siteId`, an empty text for a device
    // that has none, handed to `done` once all are read.
    void FetchAll(const QString& siteId, const std::vector<QString>& ips,
                  std::function<void(const QHash<QString, QString>& passwords)> done);

    // For the end of the program: runs events until every write and removal
    // has reached the secret store, or `limit` has passed. True when none is
    // pending.
    bool WaitForWrites(std::chrono::milliseconds limit);

private:
    struct Fetch;
    static QString KeyOf(const QString& siteId, const QString& ip);
    void StartWrite(const QString& key, const QString& password);
    void FetchOne(const QString& key, const std::shared_ptr<Fetch>& fetch, const QString& ip);
    void ReportUnavailable(const QString& reason);

    QString m_service;
    // Context of every job's answer: deleting it drops the answers.
    std::unique_ptr<QObject> m_context;
    std::function<void(const QString&)> m_unavailable;
    bool m_sessionOnly = false;
    bool m_reported = false;
    QString m_unavailableReason;
    QHash<QString, QString> m_session;
    // One write or removal at a time per entry: the value of each entry's
    // job under way, and the value asked for meanwhile, written once that
    // job ends. A site whose devices come and go queues at most two per
    // entry, not one per change, in a secret store that takes one at a time.
    QHash<QString, QString> m_writing;
    QHash<QString, QString> m_next;
};

}  // namespace lt::site
