/*
 * Hands saves from the submitting thread to a worker thread through the queue m_jobs, guarded by
 * m_lock. Bind and Save add at the back and Run takes from the front, so a save goes to the path
 * of the last bind queued before it. Write runs without the lock, since the bound path and the log
 * state it uses belong to the worker. Outcomes go back under the lock and wait in m_results until
 * TakeResults.
 */
#include "site/site_saver.h"

#include "site/activity_log_file.h"
#include "site/site_file.h"

namespace lt::site {

// The thread starts here and may enter Run at once. That works because m_thread is declared last
// in the class, so the lock, the conditions and the queue are built before it.
SiteSaver::SiteSaver(WholeFileWriter writer)
    : m_writer(std::move(writer)), m_thread([this] { Run(); }) {}

SiteSaver::~SiteSaver() {
    {
        std::lock_guard lock(m_lock);
        // Set under the lock, so that Run cannot miss it between testing its condition and falling
        // asleep.
        m_stop = true;
    }
    m_wake.notify_all();
    // Run returns only once the queue is empty, so this waits for the queued writes, and the ready
    // callback may still be called meanwhile.
    m_thread.join();
}

void SiteSaver::SetResultsReady(std::function<void()> ready) {
    std::lock_guard lock(m_lock);
    m_ready = std::move(ready);
}

void SiteSaver::Bind(const QString& path, std::deque<LogEntry> log, size_t linesInFile,
                     bool rewriteLog) {
    Job job;
    job.bind = true;
    job.path = path;
    job.log = std::move(log);
    job.linesInFile = linesInFile;
    job.rewriteLog = rewriteLog;
    {
        std::lock_guard lock(m_lock);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_all();
}

void SiteSaver::Save(Site site, std::vector<LogEntry> newEntries) {
    site.log.clear();
    {
        std::lock_guard lock(m_lock);
        // Not yet taken up: the newer site replaces it, the entries join.
        if (!m_jobs.empty() && !m_jobs.back().bind) {
            // Only a save at the very back is joined. With save A, a bind and save B queued, B
            // must stay behind the bind or it would be written to the old path.
            Job& waiting = m_jobs.back();
            waiting.site = std::move(site);
            waiting.newEntries.insert(waiting.newEntries.end(),
                                      std::make_move_iterator(newEntries.begin()),
                                      std::make_move_iterator(newEntries.end()));
        } else {
            Job job;
            job.site = std::move(site);
            job.newEntries = std::move(newEntries);
            m_jobs.push_back(std::move(job));
        }
    }
    m_wake.notify_all();
}

void SiteSaver::WaitUntilIdle() {
    std::unique_lock lock(m_lock);
    // An empty queue is not enough: Run takes a job out before it writes it. The result is stored
    // before m_writing is cleared, so TakeResults after this wait finds it.
    m_idle.wait(lock, [this] { return m_jobs.empty() && !m_writing; });
}

std::vector<SaveResult> SiteSaver::TakeResults() {
    std::lock_guard lock(m_lock);
    return std::exchange(m_results, {});
}

void SiteSaver::Run() {
    std::unique_lock lock(m_lock);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
        // Awake with nothing queued means a stop; while jobs remain they are written first, even
        // after m_stop is set.
        if (m_jobs.empty()) {
            return;
        }
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        m_writing = true;
        // Write takes this lock itself to store its result, so holding it here would deadlock. It
        // also lets Save and Bind queue jobs during a slow write.
        lock.unlock();
        Write(job);
        lock.lock();
        m_writing = false;
        if (m_jobs.empty()) {
            m_idle.notify_all();
        }
    }
}

void SiteSaver::Write(Job& job) {
    if (job.bind) {
        m_path = job.path;
        m_log = std::move(job.log);
        m_logLines = job.linesInFile;
        m_rewriteLog = job.rewriteLog;
        return;
    }
    SaveResult result;
    // The log first: a site file of the older format keeps its log inside
    // until the new one is written, so an interrupted save loses nothing.
    if (!WriteLog(job.newEntries, &result.error) ||
        !m_writer(m_path, SiteToJson(job.site), &result.error)) {
        // A failed log write ends the condition early, so the site file is then left as it was.
        result.saved = false;
    }
    std::function<void()> ready;
    {
        std::lock_guard lock(m_lock);
        m_results.push_back(std::move(result));
        // Copied so that the call below runs without the lock; a callback that calls TakeResults
        // would otherwise block on it.
        ready = m_ready;
    }
    if (ready) {
        ready();
    }
}

bool SiteSaver::WriteLog(const std::vector<LogEntry>& newEntries, QString* error) {
    for (const LogEntry& entry : newEntries) {
        // Entries join the kept log before any writing. If the write fails they are still here,
        // and the next rewrite puts them in the file.
        m_log.push_back(entry);
        if (m_log.size() > MAX_LOG_ENTRIES) {
            m_log.pop_front();
        }
    }
    const QString path = LogPathFor(m_path);
    // The file may hold up to twice the kept number of lines. With a limit of N, 2N lines and one
    // new entry start it over with the N kept, so a rewrite is needed only now and then.
    const bool rollOff = m_logLines + newEntries.size() > 2 * MAX_LOG_ENTRIES;
    if (m_rewriteLog || rollOff) {
        if (!m_writer(path, LogLines(m_log), error)) {
            // Stays set until a rewrite succeeds, so the next save tries again even when it brings
            // no new entries.
            m_rewriteLog = true;
            return false;
        }
        m_logLines = m_log.size();
        m_rewriteLog = false;
        return true;
    }
    if (newEntries.empty()) {
        return true;
    }
    if (!AppendToLogFile(path, LogLines({newEntries.begin(), newEntries.end()}), error)) {
        // The file may end in a cut line now: started over at the next save.
        m_rewriteLog = true;
        return false;
    }
    m_logLines += newEntries.size();
    return true;
}

}  // namespace lt::site
