#include "app/search_threads.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "app/list_views.h"
#include "app/main_search_wnd.h"
#include "app/notes.h"
#include "discovery/search_socket.h"
#include "toolkit/button.h"
#include "toolkit/label.h"
#include "toolkit/win_api.h"

using lt::discovery::RunSearch;
using lt::discovery::SearchEndpoints;

namespace {

constexpr int SEARCH_RUNS = 3;
constexpr const char* SHORT_BUFFER_HINT = "Search buffer too small: replies may be lost";
constexpr const char* SHORT_BUFFER_TIP =
    "The kernel gave the search less than 4 MiB of receive buffer. Raise "
    "net.core.rmem_max to 4194304 (the package's sysctl.d file does so).";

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

void CMainSearchWnd::SetSearchEndpointsForTests(const SearchEndpoints& endpoints,
                                                std::chrono::milliseconds idle) {
    m_searchEndpoints = endpoints;
    m_searchIdle = idle;
    m_searchSeam = true;
}

void CMainSearchWnd::StartSearch() {
    if (m_searchRunning) {
        return;
    }
    if (m_controls.searchBtn != nullptr) {
        m_controls.searchBtn->SetEnabled(false);
    }
    if (m_controls.modifyBtn != nullptr) {
        m_controls.modifyBtn->SetEnabled(false);
    }
    m_resultCount = 0;
    std::memset(m_searchResults, 0, sizeof m_searchResults);
    m_searchRunning = true;
    const uint64_t generation = ++m_searchGeneration;
    m_searchStartedAt = std::chrono::steady_clock::now();
    m_searchFound = 0;
    ShowSearchNote(SearchingNote(0));
    // A search that datagrams keep open may run for half a minute: the hint
    // shows it is still running.
    SetTimer(m_hWnd, SEARCH_CLOCK_TIMER, 1000);

    const SearchEndpoints endpoints = m_searchEndpoints;
    const std::chrono::milliseconds idle = m_searchIdle;
    const CUiPoster poster = m_poster;
    // The thread only carries the window's address to the closure it posts;
    // the closure runs on the UI thread, and only while the window lives.
    CMainSearchWnd* window = this;
    SearchBegins();
    try {
        std::thread([endpoints, idle, poster, window, generation] {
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
                poster.Post([window, generation, latest, posted] {
                    posted->store(false);
                    window->ShowSearchProgress(generation, latest->load());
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
            poster.Post([window, generation, results, count, notSent = run.notSent] {
                window->FinishSearch(generation, results->data(), count, notSent);
            });
            SearchEnds();
        }).detach();
    } catch (const std::system_error&) {
        SearchEnds();
        FinishSearch(generation, nullptr, 0);
    }
}

void CMainSearchWnd::ShowSearchProgress(uint64_t generation, int found) {
    if (generation == m_searchGeneration && m_searchRunning) {
        m_searchFound = found;
        ShowSearchClock();
    }
}

void CMainSearchWnd::ShowSearchClock() {
    if (!m_searchRunning) {
        KillTimer(m_hWnd, SEARCH_CLOCK_TIMER);
        return;
    }
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::steady_clock::now() - m_searchStartedAt);
    ShowSearchNote(SearchingNote(m_searchFound, static_cast<int>(seconds.count())));
}

void CMainSearchWnd::FinishSearch(uint64_t generation, const DeviceRecord* results, int count,
                                  const std::string& notSent) {
    if (generation != m_searchGeneration) {
        return;
    }
    m_searchRunning = false;
    KillTimer(m_hWnd, SEARCH_CLOCK_TIMER);
    if (results != nullptr && count > 0) {
        std::memcpy(m_searchResults, results, sizeof(DeviceRecord) * static_cast<size_t>(count));
        m_resultCount = count;
    }
    ShowSearchNote(notSent.empty() ? SearchEndNote(m_resultCount) : SearchNotSentNote(notSent));
    if (m_controls.searchBtn != nullptr) {
        m_controls.searchBtn->SetEnabled(true);
    }
    // Upgrade mode keeps the working list as the batch found it.
    if (m_controls.modifyBtn != nullptr && m_upgradeRunning == 0) {
        m_controls.modifyBtn->SetEnabled(true);
    }
    if (m_controls.searchCheckBox != nullptr) {
        m_controls.searchCheckBox->SetCheck(false, false);
    }
    RefillSearchList();
    FollowMovedDevices();
    // A smaller receive buffer than the search asks for can lose replies of
    // a large LAN; the hint says so, and how to raise the limit.
    if (lt::discovery::SearchReceiveBufferShort()) {
        if (auto* hint = dynamic_cast<CLabelUI*>(m_paintManager->FindControl("hinttext"))) {
            hint->SetText(SHORT_BUFFER_HINT);
            hint->SetToolTip(SHORT_BUFFER_TIP);
            // A warning is better cut than dropped: its tooltip has it whole.
            hint->SetDropWhenCut(false);
        }
    }
}
