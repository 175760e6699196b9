// The batch's time left from the bytes sent so far.
#include <gtest/gtest.h>

#include "jobs/time_left.h"

namespace {

using lt::jobs::TimeLeft;
using std::chrono::seconds;

const CUpgradeDevice* Device(int n) {
    return reinterpret_cast<const CUpgradeDevice*>(static_cast<uintptr_t>(0x1000 + n * 16));
}

TEST(TimeLeft, TheBytesNotSentTakeAsLongAsThoseSentDid) {
    const TimeLeft::Clock::time_point start{};
    TimeLeft left;
    left.Start(800, 4, start);  // 3200 bytes in all
    EXPECT_FALSE(left.Left(start + seconds(5))) << "nothing sent yet";

    // Two devices half through their transfers after 10 s: 800 of 3200.
    left.Progress(Device(1), 40);
    left.Progress(Device(2), 40);
    EXPECT_EQ(left.Left(start + seconds(10)), seconds(30));
    // A late lower value counts for nothing; the install phase neither.
    left.Progress(Device(1), 20);
    left.Progress(Device(2), 95);  // 80 of its own 800 bytes more: sent all
    EXPECT_EQ(left.Left(start + seconds(10)), seconds(17));  // 1200 sent, 2000 left

    // A device that fails sends no more: its bytes leave the total.
    left.Drop(Device(3));  // sent nothing: 2400 in all
    EXPECT_EQ(left.Left(start + seconds(10)), seconds(10));
    left.Drop(Device(1));  // had sent 400: 2000 in all
    left.Progress(Device(4), 80);
    EXPECT_FALSE(left.Left(start + seconds(20))) << "everything still expected is sent";
}

// A camera of ONVIF holds its file only at 96: at 80 it still uploads.
TEST(TimeLeft, EachDeviceCountsOnItsProtocolsScale) {
    const TimeLeft::Clock::time_point start{};
    TimeLeft left;
    left.Start(960, 2, start);
    left.Progress(Device(1), 48, 96);
    left.Progress(Device(2), 48, 96);
    EXPECT_EQ(left.Left(start + seconds(10)), seconds(10));  // 960 of 1920 sent
    left.Progress(Device(1), 80, 96);                        // 800 of its 960
    EXPECT_EQ(left.Left(start + seconds(10)), seconds(5));   // 1280 sent, 640 left
}

}  // namespace
