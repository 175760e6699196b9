/*
 * Keeps device passwords in a memory map and mirrors them to QtKeychain through asynchronous jobs.
 * A stored value goes into m_session first and then to StartWrite, which runs one job per entry
 * and parks a newer value in m_next until that job ends. Fetches answer from m_session where they
 * can and start a read job otherwise, gathering the answers in a shared Fetch. A job error other
 * than a missing entry sets m_sessionOnly, after which no new job is started.
 */
#include "site/password_store.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <qt6keychain/keychain.h>

namespace lt::site {

// State of one FetchAll call, shared by its read jobs. `waiting` counts the answers still due, and
// the release that brings it to zero calls `done` directly.
struct PasswordStore::Fetch {
    QHash<QString, QString> passwords;
    size_t waiting = 0;
    std::function<void(const QHash<QString, QString>&)> done;

    void Answer(const QString& ip, const QString& password) {
        passwords.insert(ip, password);
        Release();
    }
    void Release() {
        if (--waiting == 0) {
            done(passwords);
        }
    }
};

PasswordStore::PasswordStore(QString service)
    : m_service(std::move(service)), m_context(std::make_unique<QObject>()) {}

PasswordStore::~PasswordStore() = default;

void PasswordStore::SetUnavailableHandler(std::function<void(const QString&)> handler) {
    m_unavailable = std::move(handler);
}

QString PasswordStore::KeyOf(const QString& siteId, const QString& ip) {
    return siteId + u'/' + ip;
}

void PasswordStore::ReportUnavailable(const QString& reason) {
    // Set before the handler runs, so a Store made from inside the handler already stays in
    // memory.
    m_sessionOnly = true;
    if (m_reported) {
        return;
    }
    m_reported = true;
    m_unavailableReason = reason;
    if (m_unavailable) {
        m_unavailable(QStringLiteral("No secret store is available: passwords are kept until "
                                     "LAN Trevisk ends and are not saved with the site."));
    }
}

void PasswordStore::Store(const QString& siteId, const QString& ip, const QString& password) {
    const QString key = KeyOf(siteId, ip);
    // Comes before the write so that a read already under way finds the new value when it
    // finishes.
    m_session.insert(key, password);
    if (!m_sessionOnly) {
        StartWrite(key, password);
    }
}

void PasswordStore::Forget(const QString& siteId, const QString& ip) {
    // Leaves an empty text in m_session instead of removing the key, so later fetches answer "no
    // password" even while the removal job is still running.
    Store(siteId, ip, QString());
}

// With "a" being written, asking for "b" and then "c" leaves just "c" in m_next; asking for "a"
// again clears it, since the running job already ends at that value.
void PasswordStore::StartWrite(const QString& key, const QString& password) {
    if (auto writing = m_writing.constFind(key); writing != m_writing.cend()) {
        if (*writing == password) {
            m_next.remove(key);
        } else {
            m_next.insert(key, password);
        }
        return;
    }
    QKeychain::Job* job = nullptr;
    if (password.isEmpty()) {
        job = new QKeychain::DeletePasswordJob(m_service);
    } else {
        auto* write = new QKeychain::WritePasswordJob(m_service);
        write->setTextData(password);
        job = write;
    }
    job->setKey(key);
    // Without this QtKeychain may fall back to storing the password as plain text.
    job->setInsecureFallback(false);
    m_writing.insert(key, password);
    QObject::connect(job, &QKeychain::Job::finished, m_context.get(),
                     [this, key](QKeychain::Job* done) {
                         // Must precede the StartWrite below, which would otherwise see a job
                         // under way and park the value again with nothing left to start it.
                         m_writing.remove(key);
                         // Removing an entry that was never there is no failure.
                         if (done->error() != QKeychain::NoError &&
                             done->error() != QKeychain::EntryNotFound) {
                             ReportUnavailable(done->errorString());
                         }
                         if (auto next = m_next.find(key); next != m_next.end()) {
                             // Copied, since erasing the entry ends the life of the value `next`
                             // points to.
                             const QString password = *next;
                             m_next.erase(next);
                             if (!m_sessionOnly) {
                                 StartWrite(key, password);
                             }
                         }
                     });
    job->start();
}

// For three addresses the count starts at 4. If all are answered from memory, or the list is
// empty, the last Release calls `done` before this function returns.
void PasswordStore::FetchAll(const QString& siteId, const std::vector<QString>& ips,
                             std::function<void(const QHash<QString, QString>&)> done) {
    auto fetch = std::make_shared<Fetch>();
    fetch->done = std::move(done);
    // One extra count, given back below, so that answers known at once do
    // not finish the fetch before every read has started.
    fetch->waiting = ips.size() + 1;
    for (const QString& ip : ips) {
        const QString key = KeyOf(siteId, ip);
        if (m_session.contains(key) || m_sessionOnly) {
            fetch->Answer(ip, m_session.value(key));
        } else {
            FetchOne(key, fetch, ip);
        }
    }
    fetch->Release();
}

void PasswordStore::FetchOne(const QString& key, const std::shared_ptr<Fetch>& fetch,
                             const QString& ip) {
    auto* job = new QKeychain::ReadPasswordJob(m_service);
    job->setKey(key);
    job->setInsecureFallback(false);
    QObject::connect(job, &QKeychain::Job::finished, m_context.get(),
                     [this, fetch, ip, key](QKeychain::Job* done) {
                         QString password;
                         if (m_session.contains(key)) {
                             // Set while the read was under way.
                             password = m_session.value(key);
                         } else if (done->error() == QKeychain::NoError) {
                             password = static_cast<QKeychain::ReadPasswordJob*>(done)->textData();
                         } else if (done->error() != QKeychain::EntryNotFound) {
                             // A failed read still reaches Answer with an empty password;
                             // otherwise the count would never get to zero.
                             ReportUnavailable(done->errorString());
                         }
                         fetch->Answer(ip, password);
                     });
    job->start();
}

// An ending job moves its parked value back into m_writing within the same handler, so an empty
// m_writing also means nothing is parked. True says that no job is pending, not that each one
// succeeded.
bool PasswordStore::WaitForWrites(std::chrono::milliseconds limit) {
    const QDeadlineTimer deadline(limit.count());
    while (!m_writing.isEmpty() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    return m_writing.isEmpty();
}

}  // namespace lt::site
