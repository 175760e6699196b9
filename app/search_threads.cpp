#include "app/search_threads.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "app/list_views.h"
#include "app/main_search_wnd.h"
#include "toolkit/button.h"
#include "toolkit/label.h"

using lt::discovery::SearchDevicesFor;
using lt::discovery::SearchEndpoints;

namespace {

constexpr int SEARCH_RUNS = 3;
constexpr std::chrono::milliseconds LOCAL_IP_PERIOD{3000};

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

std::string LocalIpLabelText() {
    std::optional<std::string> ip = GetLocalIpText();
    return "Local IP Address: " + (ip ? *ip : std::string("Unknown"));
}

}  // namespace

bool WaitForSearchThreads(std::chrono::milliseconds limit) {
    std::unique_lock lock(g_searchesMutex);
    return g_searchesEnded.wait_for(lock, limit, [] { return g_searches == 0; });
}

// What the local-address thread shares with its window: a stop flag that
// wakes it from its pause at once.
struct CMainSearchWnd::LocalIpWorker {
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
};

void CMainSearchWnd::StartSearch() {
    if (m_searchRunning) {
        return;
    }
    if (m_searchBtn != nullptr) {
        m_searchBtn->SetEnabled(false);
    }
    if (m_modifyBtn != nullptr) {
        m_modifyBtn->SetEnabled(false);
    }
    m_resultCount = 0;
    std::memset(m_searchResults, 0, sizeof m_searchResults);
    m_searchRunning = true;
    const uint64_t generation = ++m_searchGeneration;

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
            int count = 0;
            for (int run = 0; run < SEARCH_RUNS && count == 0; ++run) {
                count = SearchDevicesFor(results->data(), idle, endpoints);
            }
            count = std::clamp(count, 0, MAX_SEARCH_RESULTS);
            poster.Post([window, generation, results, count] {
                window->FinishSearch(generation, results->data(), count);
            });
            SearchEnds();
        }).detach();
    } catch (const std::system_error&) {
        SearchEnds();
        FinishSearch(generation, nullptr, 0);
    }
}

void CMainSearchWnd::FinishSearch(uint64_t generation, const DeviceRecord* results, int count) {
    if (generation != m_searchGeneration) {
        return;
    }
    m_searchRunning = false;
    if (results != nullptr && count > 0) {
        std::memcpy(m_searchResults, results, sizeof(DeviceRecord) * static_cast<size_t>(count));
        m_resultCount = count;
    }
    if (m_searchBtn != nullptr) {
        m_searchBtn->SetEnabled(true);
    }
    if (m_modifyBtn != nullptr) {
        m_modifyBtn->SetEnabled(true);
    }
    if (m_searchCheckBox != nullptr) {
        m_searchCheckBox->SetCheck(false, false);
    }
    FillSearchList(*this);
}

void CMainSearchWnd::StartLocalIpThread() {
    if (m_localIp) {
        return;
    }
    auto worker = std::make_shared<LocalIpWorker>();
    const CUiPoster poster = m_poster;
    CMainSearchWnd* window = this;
    try {
        m_localIpThread = std::thread([worker, poster, window] {
            std::unique_lock lock(worker->mutex);
            while (!worker->stop) {
                lock.unlock();
                std::string text = LocalIpLabelText();
                poster.Post([window, text] {
                    if (window->m_ipText != nullptr) {
                        window->m_ipText->SetText(text.c_str());
                    }
                });
                lock.lock();
                worker->wake.wait_for(lock, LOCAL_IP_PERIOD, [&worker] { return worker->stop; });
            }
        });
    } catch (const std::system_error&) {
        return;
    }
    m_localIp = std::move(worker);
}

void CMainSearchWnd::OnDestroy() {
    m_windowAlive.store(0);
    if (m_localIp) {
        {
            std::lock_guard lock(m_localIp->mutex);
            m_localIp->stop = true;
        }
        m_localIp->wake.notify_all();
    }
}
