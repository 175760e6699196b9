// Upgrade progress from many devices' threads on its way to the rows: few
// batches for many steps, each device's values in their order, and an end
// shown at once whatever the interval.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>
#include <vector>

#include "app/progress_coalescer.h"
#include "app/tests/event_waits.h"
#include "toolkit/ui_thread.h"

namespace lt::apptest {
namespace {

// Stands for a device: only its address is used as a key.
CUpgradeDevice* Device(int index) {
    static char devices[64];
    return reinterpret_cast<CUpgradeDevice*>(&devices[index]);
}

struct Shown {
    std::vector<std::vector<ProgressReport>> batches;
    std::map<CUpgradeDevice*, std::vector<int>> values;

    void Take(const std::vector<ProgressReport>& batch) {
        batches.push_back(batch);
        for (const ProgressReport& report : batch) {
            values[report.device].push_back(report.progress);
        }
    }
};

TEST(ProgressCoalescer, ManyStepsComeInFewBatchesEachDeviceInOrder) {
    constexpr int DEVICES = 16;
    constexpr std::chrono::milliseconds INTERVAL{50};
    CUiContext context;
    Shown shown;
    CProgressCoalescer coalescer(context.Poster(), INTERVAL,
                                 [&](const std::vector<ProgressReport>& batch) {
                                     EXPECT_TRUE(IsUiThread());
                                     shown.Take(batch);
                                 });
    const auto start = std::chrono::steady_clock::now();
    // Every device's steps as fast as a thread can make them; device 3
    // fails half-way.
    std::thread devices([&] {
        for (int step = 1; step <= 99; ++step) {
            for (int device = 0; device < DEVICES; ++device) {
                if (device != 3 || step <= 50) {
                    coalescer.Add({Device(device), 1, 1, step});
                }
            }
            if (step == 50) {
                coalescer.Add({Device(3), 1, 1, -1});
            }
        }
        for (int device = 0; device < DEVICES; ++device) {
            if (device != 3) {
                coalescer.Add({Device(device), 1, 1, 100});
            }
        }
    });
    ASSERT_TRUE(WaitFor([&] {
        int ended = 0;
        for (const auto& [device, values] : shown.values) {
            ended += !values.empty() && (values.back() == 100 || values.back() == -1) ? 1 : 0;
        }
        return ended == DEVICES;
    }));
    devices.join();
    const auto elapsed = std::chrono::steady_clock::now() - start;

    for (int device = 0; device < DEVICES; ++device) {
        SCOPED_TRACE(device);
        const std::vector<int>& values = shown.values[Device(device)];
        ASSERT_FALSE(values.empty());
        EXPECT_EQ(values.back(), device == 3 ? -1 : 100) << "the end is not the last value";
        for (size_t i = 1; i + 1 < values.size(); ++i) {
            EXPECT_LT(values[i - 1], values[i]) << "a step shown out of order or twice";
        }
    }
    // At most one batch of steps per interval, besides one for each end.
    const auto intervals = elapsed / INTERVAL;
    EXPECT_LE(shown.batches.size(), static_cast<size_t>(intervals) + 2 + DEVICES);
}

// With an interval far longer than the test, a device's end is shown all
// the same, at once, together with the steps that wait, in the order the
// devices first reported.
TEST(ProgressCoalescer, AnEndDoesNotWaitForTheInterval) {
    CUiContext context;
    Shown shown;
    CProgressCoalescer coalescer(
        context.Poster(), std::chrono::hours(1),
        [&](const std::vector<ProgressReport>& batch) { shown.Take(batch); });
    coalescer.Add({Device(0), 1, 1, 10});
    ASSERT_TRUE(WaitFor([&] { return shown.batches.size() == 1; })) << "the first step waited";
    coalescer.Add({Device(0), 1, 1, 20});
    coalescer.Add({Device(1), 1, 1, 30});
    coalescer.Add({Device(0), 1, 1, 40});
    coalescer.Add({Device(1), 1, 1, 100});
    ASSERT_TRUE(WaitFor([&] { return shown.batches.size() == 2; })) << "the end waited";
    const std::vector<ProgressReport>& batch = shown.batches[1];
    ASSERT_EQ(batch.size(), 2u);
    EXPECT_EQ(batch[0].device, Device(0));
    EXPECT_EQ(batch[0].progress, 40);
    EXPECT_EQ(batch[1].device, Device(1));
    EXPECT_EQ(batch[1].progress, 100);
}

}  // namespace
}  // namespace lt::apptest
