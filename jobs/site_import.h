#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>

#include "jobs/search_session.h"
#include "jobs/upgrade_batch.h"
#include "jobs/working_list.h"
#include "jobs/working_site.h"
#include "site/device_csv.h"

namespace lt::jobs {

// What a CSV import tells its owner, on the owner's thread.
class SiteImportListener {
public:
    virtual ~SiteImportListener() = default;
    // `device`, a row of the file, is listed last (and logged as imported);
    // its status thread starts with the working list's per-turn starts.
    virtual void OnImportedListed(const CUpgradeDevice& device) = 0;
    // The import has ended: every row is listed or skipped, as `summary`
    // says ("3 added, 2 skipped: line 5 (already listed), ...").
    virtual void OnImportEnded(const QString& summary) = 0;
    // The file could not be read; nothing of it is listed.
    virtual void OnImportFailed(const QString& error) = 0;
    // A site began to load, which replaces the list: the rest of the file
    // is dropped without a summary.
    virtual void OnImportDropped() = 0;
};

// A CSV import of devices into the working list. The file is read and
// checked on a worker against the addresses listed at the start (a file of
// thousands of rows takes seconds); its devices are then listed
// ADDS_PER_TURN a turn of the owner's thread, each checked again against
// what was listed meanwhile. Owner's thread only.
class SiteImport {
public:
    static constexpr size_t ADDS_PER_TURN = 64;

    SiteImport(WorkingList& list, WorkingSite& site, SiteImportListener& listener,
               PostToOwner post, RunOnWorker run);
    SiteImport(const SiteImport&) = delete;
    SiteImport& operator=(const SiteImport&) = delete;

    // Starts the import of `file`; false when one runs already.
    bool Start(const QString& file);
    bool Running() const { return m_running; }
    // Ends a running import at once, silently: what is still to be read or
    // listed is dropped (a site replaces the list it was for).
    void Cancel();

private:
    struct Pending {
        lt::site::ImportResult result;
        std::string how;
        size_t next = 0;                          // the first of result.added not listed yet
        std::unordered_set<int> listedMeanwhile;  // lines listed since the file was read
    };
    void Read(const QString& file, QString error, lt::site::ImportResult result);
    void ListSome();
    void End();

    WorkingList& m_list;
    WorkingSite& m_site;
    SiteImportListener& m_listener;
    PostToOwner m_post;
    RunOnWorker m_run;
    bool m_running = false;
    // A read or turn of an import cancelled since touches nothing.
    uint64_t m_generation = 0;
    Pending m_pending;
};

}  // namespace lt::jobs
