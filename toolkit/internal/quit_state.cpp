#include "toolkit/internal/quit_state.h"

#include <algorithm>
#include <vector>

#include <QCoreApplication>
#include <QEventLoop>

namespace lt::toolkit {
namespace {

struct QuitState {
    bool pending = false;
    int code = 0;
    unsigned generation = 0;
    std::vector<QEventLoop*> modalLoops;
};

QuitState& State() {
    static QuitState state;
    return state;
}

}  // namespace

void RequestQuit(int exitCode) {
    QuitState& state = State();
    state.pending = true;
    state.code = exitCode;
    const unsigned generation = ++state.generation;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(
        app,
        [generation] {
            QuitState& s = State();
            if (!s.pending || s.generation != generation)
                return;
            for (QEventLoop* loop : s.modalLoops)
                loop->exit(0);
            QCoreApplication::exit(s.code);
        },
        Qt::QueuedConnection);
}

int RunQuitAwareLoop() {
    QuitState& state = State();
    if (!state.pending)
        QCoreApplication::exec();
    state.pending = false;
    return state.code;
}

void PushModalLoop(QEventLoop* loop) {
    State().modalLoops.push_back(loop);
}

void PopModalLoop(QEventLoop* loop) {
    auto& loops = State().modalLoops;
    loops.erase(std::remove(loops.begin(), loops.end(), loop), loops.end());
}

}  // namespace lt::toolkit
