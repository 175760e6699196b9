#pragma once

#include <chrono>
#include <functional>
#include <memory>

// Hand-over of work from worker threads to the UI thread.
//
// A window (or any UI object) keeps a CUiContext; workers get a CUiPoster
// from it and post closures that carry copied values. A closure runs on the
// UI thread from the message loop; once the context is destroyed, posting
// fails and closures still queued are dropped, never run.
//
//   class CMainSearchWnd { CUiContext m_ui; ... };
//   CUiPoster poster = m_ui.Poster();              // on the UI thread
//   std::thread([poster] { poster.Post([] { ... on the UI thread ... }); });

struct CUiContextState;

class CUiPoster {
public:
    CUiPoster() = default;
    // Thread-safe. False (and `work` is dropped) when the context is gone.
    bool Post(std::function<void()> work) const;
    // The same, with `work` run no sooner than `delay` after the UI thread
    // takes it up; dropped as Post's is once the context is gone.
    bool PostAfter(std::chrono::milliseconds delay, std::function<void()> work) const;
    bool IsAlive() const;

private:
    friend class CUiContext;
    explicit CUiPoster(std::shared_ptr<CUiContextState> state) : m_state(std::move(state)) {}
    std::shared_ptr<CUiContextState> m_state;
};

class CUiContext {
public:
    // Created and destroyed on the UI thread.
    CUiContext();
    ~CUiContext();
    CUiContext(const CUiContext&) = delete;
    CUiContext& operator=(const CUiContext&) = delete;

    CUiPoster Poster() const { return CUiPoster(m_state); }
    bool Post(std::function<void()> work) const { return Poster().Post(std::move(work)); }

private:
    std::shared_ptr<CUiContextState> m_state;
};

// True on the thread that runs the UI.
bool IsUiThread();
