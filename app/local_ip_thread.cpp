// The thread behind the manual-add page's "Local IP Address" label: it looks
// the address up every few seconds and hands the text to the UI thread.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "app/main_search_wnd.h"
#include "discovery/search_engine.h"
#include "toolkit/label.h"

namespace {

constexpr std::chrono::milliseconds LOCAL_IP_PERIOD{3000};

std::string LocalIpLabelText() {
    std::optional<std::string> ip = GetLocalIpText();
    return "Local IP Address: " + (ip ? *ip : std::string("Unknown"));
}

}  // namespace

// What the local-address thread shares with its window: a stop flag that
// wakes it from its pause at once.
struct CMainSearchWnd::LocalIpWorker {
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
};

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
                    if (window->m_controls.ipText != nullptr) {
                        window->m_controls.ipText->SetText(text.c_str());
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

void CMainSearchWnd::StopLocalIpThread() {
    if (m_localIp) {
        {
            std::lock_guard lock(m_localIp->mutex);
            m_localIp->stop = true;
        }
        m_localIp->wake.notify_all();
    }
}

void CMainSearchWnd::JoinLocalIpThread() {
    if (m_localIpThread.joinable()) {
        m_localIpThread.join();
    }
}
