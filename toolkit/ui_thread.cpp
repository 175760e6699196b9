#include "toolkit/ui_thread.h"

#include <mutex>

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <QTimer>

#include "toolkit/internal/application.h"

struct CUiContextState {
    std::mutex mutex;
    QObject* target = nullptr;  // lives on the UI thread; null once the context is gone
};

bool CUiPoster::Post(std::function<void()> work) const {
    if (!m_state || !work)
        return false;
    std::lock_guard lock(m_state->mutex);
    if (!m_state->target)
        return false;
    // Queued on the target object: deleting it drops what is still queued.
    QMetaObject::invokeMethod(m_state->target, std::move(work), Qt::QueuedConnection);
    return true;
}

bool CUiPoster::PostAfter(std::chrono::milliseconds delay, std::function<void()> work) const {
    if (delay.count() <= 0)
        return Post(std::move(work));
    if (!m_state || !work)
        return false;
    std::lock_guard lock(m_state->mutex);
    QObject* target = m_state->target;
    if (!target)
        return false;
    // The timer is started on the UI thread and bound to the target, so
    // that deleting the target drops it too.
    QMetaObject::invokeMethod(
        target,
        [target, delay, work = std::move(work)]() mutable {
            QTimer::singleShot(delay, Qt::PreciseTimer, target, std::move(work));
        },
        Qt::QueuedConnection);
    return true;
}

bool CUiPoster::IsAlive() const {
    if (!m_state)
        return false;
    std::lock_guard lock(m_state->mutex);
    return m_state->target != nullptr;
}

CUiContext::CUiContext() : m_state(std::make_shared<CUiContextState>()) {
    lt::toolkit::EnsureApplication();
    m_state->target = new QObject();
}

CUiContext::~CUiContext() {
    QObject* target = nullptr;
    {
        std::lock_guard lock(m_state->mutex);
        target = m_state->target;
        m_state->target = nullptr;
    }
    // After the lock no poster can reach it; its queued work dies with it.
    delete target;
}

bool IsUiThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}
