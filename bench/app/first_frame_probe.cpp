// Loaded into a Qt program with LD_PRELOAD by startup_bench: notes when the
// program's first frame was painted, then how much CPU and memory the
// program uses while it sits idle, writes both to a file and ends the
// process. Set by the environment:
//   LT_PROBE_OUT           the file to write
//   LT_PROBE_IDLE_SECONDS  how long to watch the idle program (default 10)
#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

namespace {

long long MonotonicNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

class FirstFrameWatch : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            // Once this turn of the loop is over the frame has been painted.
            QTimer::singleShot(0, this, [this] { Painted(); });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void Painted() {
        long long frame = MonotonicNanoseconds();
        const char* seconds = std::getenv("LT_PROBE_IDLE_SECONDS");
        int idle = seconds != nullptr ? std::atoi(seconds) : 10;
        double cpuBefore = CpuSeconds();
        QTimer::singleShot(idle * 1000, this, [frame, cpuBefore, start = frame] {
            double wall = static_cast<double>(MonotonicNanoseconds() - start) / 1e9;
            const char* out = std::getenv("LT_PROBE_OUT");
            if (FILE* file = out != nullptr ? std::fopen(out, "w") : nullptr) {
                std::fprintf(file, "frame %lld\ncpu %.3f\nwall %.3f\nrss %ld\n", frame,
                             CpuSeconds() - cpuBefore, wall, ResidentKiB());
                std::fclose(file);
            }
            // The figures are taken; the program's own end is not measured.
            _exit(0);
        });
    }

    bool m_seen = false;
};

void InstallWatch() {
    QCoreApplication::instance()->installEventFilter(new FirstFrameWatch);
}

// Runs when the program constructs its application object.
struct Registration {
    Registration() { qAddPreRoutine(InstallWatch); }
} registration;

}  // namespace
