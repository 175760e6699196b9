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

bool WaitForSearchThreads(std::chrono::milliseconds limit) {
    std::unique_lock lock(g_searchesMutex);
    return g_searchesEnded.wait_for(lock, limit, [] { return g_searches == 0; });
}

SearchSession::SearchSession(SearchListener& listener, PostToOwner post)
    : m_listener(listener),
      m_post(std::move(post)),
      m_results(MAX_SEARCH_RESULTS),
      m_endpoints(lt::discovery::DefaultSearchEndpoints()) {}

void SearchSession::SetEndpointsForTests(const SearchEndpoints& endpoints,
                                         std::chrono::milliseconds idle) {
    m_endpoints = endpoints;
    m_idle = idle;
    m_testEndpoints = true;
}

DetailsSearch SearchSession::DetailsSearchForDevices() const {
    if (!m_testEndpoints) {
        return {};
    }
    const SearchEndpoints endpoints = m_endpoints;
    return [endpoints](DeviceRecord* results, int idleSeconds) {
        return SearchDevices(results, idleSeconds, endpoints);
    };
}

void SearchSession::SetResults(std::span<const DeviceRecord> records) {
    const size_t count = std::min(records.size(), m_results.size());
    std::copy_n(records.begin(), count, m_results.begin());
    m_resultCount = static_cast<int>(count);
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
    std::fill(m_results.begin(), m_results.end(), DeviceRecord{});
    m_running = true;
    const uint64_t generation = ++m_generation;
    m_startedAt = std::chrono::steady_clock::now();
    m_found = 0;
    m_listener.OnSearchStarted();

    const SearchEndpoints endpoints = m_endpoints;
    const std::chrono::milliseconds idle = m_idle;
    const PostToOwner post = m_post;
    // The thread only carries the session's address to the closures it
    // posts; they run on the owner's thread, and only while the owner lives.
    SearchSession* session = this;
    SearchBegins();
    try {
        std::thread([endpoints, idle, post, session, generation] {
            auto results = std::make_shared<std::vector<DeviceRecord>>(MAX_SEARCH_RESULTS);
            // One count on its way at a time, and it shows the latest: a
            // burst of answers posts a few, not one per answer.
            auto latest = std::make_shared<std::atomic<int>>(0);
            auto posted = std::make_shared<std::atomic<bool>>(false);
            const auto found = [&](int soFar) {
                latest->store(soFar);
                if (posted->exchange(true)) {
                    return;
                }
                post([session, generation, latest, posted] {
                    posted->store(false);
                    session->ShowProgress(generation, latest->load());
                });
            };
            lt::discovery::SearchRun run;
            // A run that could not send is not tried again: the next would
            // fail alike.
            for (int tries = 0; tries < SEARCH_RUNS && run.count == 0 && run.notSent.empty();
                 ++tries) {
                run = RunSearch(results->data(), idle, endpoints, found);
            }
            const int count = std::clamp(run.count, 0, MAX_SEARCH_RESULTS);
            post([session, generation, results, count, notSent = run.notSent] {
                session->Finish(generation, results->data(), count, notSent);
            });
            SearchEnds();
        }).detach();
    } catch (const std::system_error&) {
        SearchEnds();
        Finish(generation, nullptr, 0, {});
    }
    return true;
}

void SearchSession::ShowProgress(uint64_t generation, int found) {
    if (generation == m_generation && m_running) {
        m_found = found;
        m_listener.OnSearchProgress(found);
    }
}

void SearchSession::Finish(uint64_t generation, const DeviceRecord* results, int count,
                           const std::string& notSent) {
    if (generation != m_generation) {
        return;
    }
    m_running = false;
    if (results != nullptr && count > 0) {
        std::copy_n(results, count, m_results.begin());
        m_resultCount = count;
    }
    m_listener.OnSearchFinished(notSent);
}

}  // namespace lt::jobs
