#include "jobs/site_import.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <memory>

#include "jobs/turn_budget.h"

using lt::discovery::FieldText;

namespace lt::jobs {

SiteImport::SiteImport(WorkingList& list, WorkingSite& site, SiteImportListener& listener,
                       PostToOwner post, RunOnWorker run)
    : m_list(list),
      m_site(site),
      m_listener(listener),
      m_post(std::move(post)),
      m_run(std::move(run)) {}

bool SiteImport::Start(const QString& file) {
    if (m_running) {
        return false;
    }
    // What is listed by the time a row's turn comes is checked again then.
    std::unordered_set<std::string> listed;
    for (const std::unique_ptr<CUpgradeDevice>& device : m_list.Devices()) {
        listed.emplace(FieldText(device->RecordCopy().ip));
    }
    m_running = true;
    const uint64_t generation = ++m_generation;
    m_run([this, post = m_post, generation, file, listed = std::move(listed)] {
        QString error;
        lt::site::ImportResult result;
        QFile input(file);
        if (!input.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("%1 could not be read: %2").arg(file, input.errorString());
        } else {
            result = lt::site::ImportDevicesCsv(
                input.readAll(), [&listed](const std::string& ip) { return listed.count(ip) != 0; });
        }
        // The owner may be gone by now: the post is then dropped, and `this`
        // never touched.
        post([this, generation, file, error = std::move(error),
              result = std::move(result)]() mutable {
            if (generation == m_generation) {
                Read(file, std::move(error), std::move(result));
            }
        });
    });
    return true;
}

void SiteImport::Cancel() {
    if (m_running) {
        m_running = false;
        ++m_generation;
        m_pending = Pending{};
    }
}

void SiteImport::Read(const QString& file, QString error, lt::site::ImportResult result) {
    if (!error.isEmpty()) {
        m_running = false;
        m_listener.OnImportFailed(error);
        return;
    }
    m_pending = Pending{};
    m_pending.result = std::move(result);
    m_pending.how = "imported from " + QFileInfo(file).fileName().toStdString();
    ListSome();
}

void SiteImport::ListSome() {
    // A site being opened replaces the list: the rest would vanish with it.
    if (m_site.Session().Loading()) {
        Cancel();
        m_listener.OnImportDropped();
        return;
    }
    lt::site::ImportResult& result = m_pending.result;
    // A few rows a turn, and their threads started by the per-turn starts:
    // the owner keeps answering.
    TurnBudget budget(ADDS_PER_TURN, WORK_TIME_PER_TURN);
    while (m_pending.next < result.added.size() && budget.TakeOne()) {
        const lt::site::ImportedDevice& imported = result.added[m_pending.next++];
        std::unique_ptr<CUpgradeDevice> device = WorkingSite::DeviceFrom(
            imported.device, imported.password.value_or(std::string()));
        if (m_list.IsListed(device->RecordCopy())) {
            m_pending.listedMeanwhile.insert(imported.line);
            continue;
        }
        const CUpgradeDevice& added = *device;
        m_list.Append(std::move(device), false);
        m_site.LogAdded(added, m_pending.how.c_str());
        m_listener.OnImportedListed(added);
    }
    if (m_pending.next < result.added.size()) {
        m_post([this, generation = m_generation] {
            if (generation == m_generation) {
                ListSome();
            }
        });
        return;
    }
    End();
}

void SiteImport::End() {
    lt::site::ImportResult& result = m_pending.result;
    // Those listed by something else since the file was read were skipped.
    const std::unordered_set<int>& meanwhile = m_pending.listedMeanwhile;
    std::erase_if(result.added, [&meanwhile](const lt::site::ImportedDevice& imported) {
        return meanwhile.count(imported.line) != 0;
    });
    for (const int line : meanwhile) {
        result.skipped.push_back({line, 0});
    }
    std::sort(result.skipped.begin(), result.skipped.end(),
              [](const lt::site::ImportSkip& a, const lt::site::ImportSkip& b) {
                  return a.line < b.line;
              });
    const QString summary = lt::site::ImportSummary(result);
    m_running = false;
    m_pending = Pending{};
    m_listener.OnImportEnded(summary);
}

}  // namespace lt::jobs
