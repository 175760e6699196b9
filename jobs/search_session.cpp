/*
 * Searches for devices on a background thread and shows the results on the owner's thread. Start
 * resets the session, raises the generation and detaches a thread, which runs the native search
 * with the camera search beside it. That thread works on copies and reaches the session only
 * through posted closures, so the session's fields need no lock. ShowProgress and Finish ignore a
 * closure of another generation. A count shared by all sessions lets WaitForSearchThreads wait for
 * the detached threads.
 */
#include "jobs/search_session.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

using lt::discovery::RunSearch;
using lt::discovery::SearchEndpoints;

namespace lt::jobs {

namespace {

constexpr int SEARCH_RUNS = 3;

std::mutex g_searchesMutex;
std::condition_variable g_searchesEnded;
int g_searches = 0;

void SearchBegins() {
    std::lock_guard lock(g_searchesMutex);
    ++g_searches;
}

void SearchEnds() {
    std::lock_guard lock(g_searchesMutex);
    --g_searches;
    g_searchesEnded.notify_all();
}

}  // namespace

// True when no search thread is left within `limit`, false when one still runs.
bool WaitForSearchThreads(std::chrono::milliseconds limit) {
    std::unique_lock lock(g_searchesMutex);
    return g_searchesEnded.wait_for(lock, limit, [] { return g_searches == 0; });
}

SearchSession::SearchSession(SearchListener& listener, PostToOwner post)
    : m_listener(listener),
      m_post(std::move(post)),
      m_results(MAX_SEARCH_RESULTS),
      m_endpoints(lt::discovery::DefaultSearchEndpoints()),
      m_cameraEndpoints(lt::onvifsearch::DefaultCameraEndpoints()) {}

// Without `cameras`, later searches leave the camera search out.
void SearchSession::SetEndpointsForTests(const SearchEndpoints& endpoints,
                                         std::chrono::milliseconds idle,
                                         std::optional<SearchEndpoints> cameras) {
    m_endpoints = endpoints;
    m_cameraEndpoints = cameras;
    m_idle = idle;
    m_testEndpoints = true;
}

std::vector<lt::discovery::ProtocolKind> SearchSession::ResultProtocols() const {
    std::vector<lt::discovery::ProtocolKind> protocols;
    // Asks row by row, since m_protocols can be shorter than the results: SetResults empties it.
    for (int i = 0; i < m_resultCount; ++i) {
        protocols.push_back(ResultProtocolAt(i).protocol);
    }
    return protocols;
}

DetailsSearch SearchSession::DetailsSearchForDevices() const {
    if (!m_testEndpoints) {
        return {};
    }
    // The closure takes a copy, so it does not depend on the session living on.
    const SearchEndpoints endpoints = m_endpoints;
    return [endpoints](DeviceRecord* results, int idleSeconds) {
        return SearchDevices(results, idleSeconds, endpoints);
    };
}

void SearchSession::SetResults(std::span<const DeviceRecord> records) {
    // Records beyond the fixed size of m_results are dropped. The vector never shrinks;
    // m_resultCount tells how many of its rows are valid.
    const size_t count = std::min(records.size(), m_results.size());
    std::copy_n(records.begin(), count, m_results.begin());
    m_protocols.clear();
    m_resultCount = static_cast<int>(count);
}

// Accepts only a full permutation of the rows. With three results, {2, 0, 1} puts the last row
// first, while {0, 1} and {0, 0, 1} change nothing.
void SearchSession::Reorder(std::span<const int> order) {
    if (order.size() != static_cast<size_t>(m_resultCount)) {
        return;
    }
    std::vector<bool> seen(order.size(), false);
    for (int position : order) {
        if (position < 0 || position >= m_resultCount || seen[static_cast<size_t>(position)]) {
            return;
        }
        seen[static_cast<size_t>(position)] = true;
    }
    // Built aside, because writing in place would overwrite rows that are still to be read.
    std::vector<DeviceRecord> results;
    std::vector<ResultProtocol> protocols;
    results.reserve(order.size());
    for (int position : order) {
        results.push_back(m_results[static_cast<size_t>(position)]);
        protocols.push_back(ResultProtocolAt(position));
    }
    std::copy(results.begin(), results.end(), m_results.begin());
    m_protocols = std::move(protocols);
}

int SearchSession::SecondsSoFar() const {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(
                                std::chrono::steady_clock::now() - m_startedAt)
                                .count());
}

bool SearchSession::Start() {
    if (m_running) {
        return false;
    }
    m_resultCount = 0;
    m_protocols.clear();
    std::fill(m_results.begin(), m_results.end(), DeviceRecord{});
    m_running = true;
    const uint64_t generation = ++m_generation;
    m_startedAt = std::chrono::steady_clock::now();
    m_found = 0;
    // Told after the reset, so the listener finds an empty result list and a running search.
    m_listener.OnSearchStarted();

    // Copies for the thread, which must not read members that the owner may change meanwhile.
    const SearchEndpoints endpoints = m_endpoints;
    const std::optional<SearchEndpoints> cameraEndpoints = m_cameraEndpoints;
    const std::chrono::milliseconds idle = m_idle;
    const PostToOwner post = m_post;
    // The thread only carries the session's address to the closures it
    // posts; they run on the owner's thread, and only while the owner lives.
    SearchSession* session = this;
    // Counted before the thread exists, so a wait that begins right after Start cannot miss it.
    SearchBegins();
    try {
        std::thread([endpoints, cameraEndpoints, idle, post, session, generation] {
            // Shared with the closure that delivers the results, which may run after this thread
            // has ended.
            auto results = std::make_shared<std::vector<DeviceRecord>>(MAX_SEARCH_RESULTS);
            // One count on its way at a time, and it shows the latest: a
            // burst of answers posts a few, not one per answer. The two
            // searches count apart; the owner hears their sum.
            auto nativeFound = std::make_shared<std::atomic<int>>(0);
            auto camerasFound = std::make_shared<std::atomic<int>>(0);
            auto posted = std::make_shared<std::atomic<bool>>(false);
            const auto report = [=] {
                // True means that a count is already on its way; it will read the newest numbers
                // when it runs.
                if (posted->exchange(true)) {
                    return;
                }
                post([session, generation, nativeFound, camerasFound, posted] {
                    // Cleared before the counts are read. The other way round, an answer arriving
                    // between the two steps would neither be read nor post a closure of its own.
                    posted->store(false);
                    session->ShowProgress(generation, nativeFound->load() + camerasFound->load());
                });
            };
            // The cameras are looked for at the same time, on a socket of
            // their own, so that the native runs are not held up.
            auto cameras = std::make_shared<lt::onvifsearch::CameraSearchRun>();
            std::thread cameraSearch;
            if (cameraEndpoints) {
                try {
                    cameraSearch = std::thread([=] {
                        *cameras = lt::onvifsearch::RunCameraSearch(
                            idle, *cameraEndpoints, [=](int soFar) {
                                camerasFound->store(soFar);
                                report();
                            });
                    });
                } catch (const std::system_error&) {
                    // The native search still runs; only the cameras are missing.
                }
            }
            lt::discovery::SearchRun run;
            // A run that could not send is not tried again: the next would
            // fail alike.
            for (int tries = 0; tries < SEARCH_RUNS && run.count == 0 && run.notSent.empty();
                 ++tries) {
                run = RunSearch(results->data(), idle, endpoints, [&](int soFar) {
                    nativeFound->store(soFar);
                    report();
                });
            }
            // The join makes `cameras` complete before it is handed on; destroying a thread that
            // is still joinable would end the program.
            if (cameraSearch.joinable()) {
                cameraSearch.join();
            }
            const int count = std::clamp(run.count, 0, MAX_SEARCH_RESULTS);
            post([session, generation, results, count, cameras, notSent = run.notSent] {
                session->Finish(generation, results->data(), count, notSent,
                                std::move(cameras->cameras));
            });
            // Comes after the post, so once the count is back at 0 every search has posted its
            // results, though the owner may not have run those closures yet.
            SearchEnds();
        }).detach();
    } catch (const std::system_error&) {
        // No thread was started, so its count is taken back here and the search ends at once with
        // nothing found. The listener hears the end before Start returns true.
        SearchEnds();
        Finish(generation, nullptr, 0, {}, {});
    }
    return true;
}

void SearchSession::ShowProgress(uint64_t generation, int found) {
    // The running check drops a count that arrives after its own search has finished.
    if (generation == m_generation && m_running) {
        m_found = found;
        m_listener.OnSearchProgress(found);
    }
}

void SearchSession::Finish(uint64_t generation, const DeviceRecord* results, int count,
                           const std::string& notSent,
                           std::vector<lt::onvifsearch::FoundCamera> cameras) {
    if (generation != m_generation) {
        return;
    }
    m_running = false;
    // Null results give an empty list, whatever the count.
    const std::vector<DeviceRecord> native(results, results + (results != nullptr ? count : 0));
    const std::vector<lt::discovery::SearchRow> rows =
        lt::onvifsearch::MergeSearchRows(native, cameras,
                                         m_known ? m_known() : lt::onvifsearch::KnownDetailsAt{});
    // The native devices come first: a list full of them leaves no room for
    // cameras.
    const size_t kept = std::min(rows.size(), m_results.size());
    // Rebuilt in step with the records, so both have one entry for each row kept.
    m_protocols.clear();
    for (size_t i = 0; i < kept; ++i) {
        m_results[i] = rows[i].record;
        m_protocols.push_back({rows[i].protocol, rows[i].alsoOnvif});
    }
    m_resultCount = static_cast<int>(kept);
    // Called last, when the rows are in place and m_running is false, so the listener can read the
    // results or start another search from here.
    m_listener.OnSearchFinished(notSent);
}

}  // namespace lt::jobs
