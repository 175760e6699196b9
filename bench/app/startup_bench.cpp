// Start-up to the first painted frame, and the CPU and memory of the idle
// program afterwards, beside a minimal Qt window (one empty widget of the
// main window's size) measured the same way in the same run. Both run as
// processes of their own with first_frame_probe preloaded.
//
//   startup_bench [runs=3] [idle seconds=10]
#include <QApplication>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "bench/app/spawn_program.h"

namespace {

struct Figures {
    double frameMs = -1;
    double cpuPercent = -1;
    double residentMiB = -1;
};

long long MonotonicNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// Starts `argv` with the probe preloaded and reads what the probe wrote.
Figures Measure(std::vector<std::string> argv, const std::string& out, int idleSeconds) {
    std::filesystem::remove(out);
    long long start = MonotonicNanoseconds();
    const pid_t child = SpawnProgram(std::move(argv), {std::string("LD_PRELOAD=") + LT_PROBE_PATH,
                                                       "LT_PROBE_OUT=" + out,
                                                       "LT_PROBE_IDLE_SECONDS=" +
                                                           std::to_string(idleSeconds)});
    if (child < 0) {
        return {};
    }
    int status = 0;
    waitpid(child, &status, 0);
    std::ifstream in(out);
    std::map<std::string, double> values;
    std::string key;
    double value = 0;
    while (in >> key >> value) {
        values[key] = value;
    }
    if (values.count("frame") == 0 || values["wall"] <= 0) {
        return {};
    }
    return {(values["frame"] - static_cast<double>(start)) / 1e6,
            100.0 * values["cpu"] / values["wall"], values["rss"] / 1024.0};
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int MinimalWindow(int argc, char** argv) {
    QApplication application(argc, argv);
    QWidget window;
    window.resize(LT_WINDOW_WIDTH, LT_WINDOW_HEIGHT);
    window.show();
    return QApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--minimal-window") {
        return MinimalWindow(argc, argv);
    }
    int runs = argc > 1 ? std::atoi(argv[1]) : 3;
    int idle = argc > 2 ? std::atoi(argv[2]) : 10;
    if (runs < 1 || idle < 1) {
        std::fprintf(stderr, "usage: startup_bench [runs] [idle seconds]\n");
        return 2;
    }
    std::string self = std::filesystem::canonical("/proc/self/exe");
    // A folder of its own under $TMPDIR (or /tmp).
    std::string scratch =
        (std::filesystem::temp_directory_path() / "lt-startup-bench-XXXXXX").string();
    if (mkdtemp(scratch.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    std::string out = scratch + "/probe.txt";
    std::vector<double> frame[2], cpu[2], memory[2];
    bool ok = true;
    for (int run = 0; run < runs && ok; ++run) {
        // The program and the minimal window in turn, so that both meet the
        // same load.
        Figures program = Measure({LT_PROGRAM_PATH}, out, idle);
        Figures minimal = Measure({self, "--minimal-window"}, out, idle);
        ok = program.frameMs > 0 && minimal.frameMs > 0;
        for (int i = 0; i < 2; ++i) {
            const Figures& f = i == 0 ? program : minimal;
            frame[i].push_back(f.frameMs);
            cpu[i].push_back(f.cpuPercent);
            memory[i].push_back(f.residentMiB);
        }
    }
    std::filesystem::remove_all(scratch);
    if (!ok) {
        std::fprintf(stderr, "startup_bench: a run painted no frame\n");
        return 1;
    }
    std::printf("median of %d runs, idle for %d s after the first frame\n", runs, idle);
    std::printf("first painted frame:  program %7.1f ms   minimal Qt window %7.1f ms\n",
                Median(frame[0]), Median(frame[1]));
    std::printf("idle CPU:             program %7.2f %%   minimal Qt window %7.2f %% of one core\n",
                Median(cpu[0]), Median(cpu[1]));
    std::printf("resident memory:      program %7.1f MiB minimal Qt window %7.1f MiB\n",
                Median(memory[0]), Median(memory[1]));
    // For scripts/bench: key, this program, the baseline.
    std::printf("figure startup %.1f %.1f\n", Median(frame[0]), Median(frame[1]));
    std::printf("figure idle-cpu %.2f %.2f\n", Median(cpu[0]), Median(cpu[1]));
    std::printf("figure idle-memory %.1f %.1f\n", Median(memory[0]), Median(memory[1]));
    return 0;
}
