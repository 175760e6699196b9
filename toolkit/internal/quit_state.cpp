#include "toolkit/internal/quit_state.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <QCoreApplication>
#include <QEventLoop>

namespace lt::toolkit {
namespace {

// One running loop: a modal loop, or the message loop (no QEventLoop of
// ours; it runs QCoreApplication::exec).
struct RunningLoop {
    std::uint64_t serial = 0;
    QEventLoop* modal = nullptr;
};

struct QuitState {
    // The quit waiting for the next MessageLoop.
    bool pending = false;
    int code = 0;
    std::uint64_t nextSerial = 0;
    // Outermost first.
    std::vector<RunningLoop> loops;
};

QuitState& State() {
    static QuitState state;
    return state;
}

bool IsRunning(const QuitState& state, std::uint64_t serial) {
    return std::any_of(state.loops.begin(), state.loops.end(),
                       [serial](const RunningLoop& loop) { return loop.serial == serial; });
}

bool MessageLoopRuns(const QuitState& state) {
    return std::any_of(state.loops.begin(), state.loops.end(),
                       [](const RunningLoop& loop) { return loop.modal == nullptr; });
}

void PushLoop(QEventLoop* modal) {
    QuitState& state = State();
    state.loops.push_back(RunningLoop{++state.nextSerial, modal});
}

void PopLoop(QEventLoop* modal) {
    auto& loops = State().loops;
    auto it = std::find_if(loops.rbegin(), loops.rend(),
                           [modal](const RunningLoop& loop) { return loop.modal == modal; });
    if (it != loops.rend())
        loops.erase(std::next(it).base());
}

// Ends every running loop: they are all nested in the outermost one the quit
// was posted for. Qt's own exit is called only while the message loop runs;
// without a running QCoreApplication::exec it would leave Qt's "quit now"
// set, and that ends the next loop of any kind at once.
void EndRunningLoops(int exitCode) {
    QuitState& state = State();
    if (MessageLoopRuns(state)) {
        QCoreApplication::exit(exitCode);
        return;
    }
    for (const RunningLoop& loop : state.loops)
        loop.modal->exit(0);
}

}  // namespace

void RequestQuit(int exitCode) {
    QuitState& state = State();
    state.code = exitCode;
    if (!MessageLoopRuns(state))
        state.pending = true;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || state.loops.empty())
        return;
    // Handled after the events queued before it, by the loops running now;
    // when all of them have ended by then, no later loop takes it.
    const std::uint64_t outermost = state.loops.front().serial;
    QMetaObject::invokeMethod(
        app,
        [outermost] {
            // The latest code wins, as with one quit flag per thread.
            if (IsRunning(State(), outermost))
                EndRunningLoops(State().code);
        },
        Qt::QueuedConnection);
}

int RunQuitAwareLoop() {
    QuitState& state = State();
    if (state.pending) {
        state.pending = false;
        return state.code;
    }
    PushLoop(nullptr);
    const int code = QCoreApplication::exec();
    PopLoop(nullptr);
    state.pending = false;
    return code;
}

void PushModalLoop(QEventLoop* loop) {
    PushLoop(loop);
}

void PopModalLoop(QEventLoop* loop) {
    PopLoop(loop);
}

}  // namespace lt::toolkit
