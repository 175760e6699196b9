// Loaded into lan-trevisk with LD_PRELOAD by close_bench: on SIGUSR1 it
// clicks the main window's close button with the mouse, then notes when the
// window is hidden, and writes both times to a file. Set by the environment:
//   LT_PROBE_OUT  the file to write
#include <QApplication>
#include <QEvent>
#include <QSocketNotifier>
#include <QTest>
#include <QWidget>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <unistd.h>

namespace {

// The main window's native widget is named after its window class.
constexpr const char* MAIN_WINDOW = "morvane_wnd";
// The close button: 46 x 44 at the right end of the 44 pixel title bar.
constexpr int CLOSE_FROM_RIGHT = 24;
constexpr int CLOSE_FROM_TOP = 22;

int g_wake[2] = {-1, -1};

long long MonotonicNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

void OnSignal(int) {
    const char byte = 1;
    (void)!write(g_wake[1], &byte, 1);
}

class CloseProbe : public QObject {
public:
    CloseProbe() : m_notifier(g_wake[0], QSocketNotifier::Read) {
        connect(&m_notifier, &QSocketNotifier::activated, this, [this] { Click(); });
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Hide && m_window != nullptr && watched == m_window &&
            m_hidden == 0) {
            m_hidden = MonotonicNanoseconds();
            Write();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void Click() {
        char byte;
        (void)!read(g_wake[0], &byte, 1);
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->isVisible() && widget->objectName() == QLatin1String(MAIN_WINDOW)) {
                m_window = widget;
            }
        }
        if (m_window == nullptr) {
            return;
        }
        const QPoint at(m_window->width() - CLOSE_FROM_RIGHT, CLOSE_FROM_TOP);
        QTest::mouseMove(m_window, at);
        m_clicked = MonotonicNanoseconds();
        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, at);
        Write();
    }

    void Write() const {
        const char* out = std::getenv("LT_PROBE_OUT");
        if (FILE* file = out != nullptr ? std::fopen(out, "w") : nullptr) {
            std::fprintf(file, "click %lld\nhidden %lld\n", m_clicked, m_hidden);
            std::fclose(file);
        }
    }

    QSocketNotifier m_notifier;
    QWidget* m_window = nullptr;
    long long m_clicked = 0;
    long long m_hidden = 0;
};

void InstallProbe() {
    if (pipe(g_wake) != 0) {
        return;
    }
    std::signal(SIGUSR1, OnSignal);
    auto* probe = new CloseProbe;
    QCoreApplication::instance()->installEventFilter(probe);
}

// Runs when the program constructs its application object.
struct Registration {
    Registration() { qAddPreRoutine(InstallProbe); }
} registration;

}  // namespace
