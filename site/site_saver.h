#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <QString>

#include "site/site_model.h"

namespace lt::site {

// Replaces a whole file in one step (WriteFileAtomically); a seam for tests.
using WholeFileWriter =
    std::function<bool(const QString& path, const QByteArray& bytes, QString* error)>;

struct SaveResult {
    bool saved = true;
    QString error;  // for the user, when not saved
};

// Writes a site and its log on a thread of its own, so that the UI thread
// only hands over what to write. Saves asked for while one is written are
// taken together: a burst of them is one more write, never one each. Each
// write of the site file is atomic; log entries are appended beside it
// (activity_log_file.h). Submit from one thread (the UI thread).
class SiteSaver {
public:
    explicit SiteSaver(WholeFileWriter writer);
    // Writes what is still asked for, then ends the thread.
    ~SiteSaver();
    SiteSaver(const SiteSaver&) = delete;
    SiteSaver& operator=(const SiteSaver&) = delete;

    // Called on the saver's thread when results are ready to be taken.
    void SetResultsReady(std::function<void()> ready);

    // From now on saves go to `path`, whose log file holds `linesInFile`
    // lines of which `log` are the kept ones. `rewriteLog` starts the log
    // file over from `log` at the next save (a site from an older file or
    // saved as a new one, a log file that was cut).
    void Bind(const QString& path, std::deque<LogEntry> log, size_t linesInFile, bool rewriteLog);
    // Saves `site` (its log is not looked at) with `newEntries` added to
    // the log.
    void Save(Site site, std::vector<LogEntry> newEntries);
    // Waits until everything asked for is written.
    void WaitUntilIdle();
    // The results of the writes done since the last call, oldest first.
    std::vector<SaveResult> TakeResults();

private:
    struct Job {
        bool bind = false;
        QString path;
        std::deque<LogEntry> log;  // bind only
        size_t linesInFile = 0;    // bind only
        bool rewriteLog = false;   // bind only
        Site site;
        std::vector<LogEntry> newEntries;
    };

    void Run();
    void Write(Job& job);
    [[nodiscard]] bool WriteLog(const std::vector<LogEntry>& newEntries, QString* error);

    WholeFileWriter m_writer;
    std::function<void()> m_ready;

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Job> m_jobs;
    std::vector<SaveResult> m_results;
    bool m_writing = false;
    bool m_stop = false;

    // The saver thread's own: the bound file and its log as written.
    QString m_path;
    std::deque<LogEntry> m_log;
    size_t m_logLines = 0;
    bool m_rewriteLog = false;

    std::thread m_thread;
};

}  // namespace lt::site
