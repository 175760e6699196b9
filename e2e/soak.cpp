// Devices that flap: every few seconds half of the listed devices lose
// every packet and the other half get theirs back, for five minutes (or the
// seconds given). Prints the resident memory as it goes, and checks at the
// end that the program still runs and every row is right again.
//
//   e2e/run soak [seconds] [flap seconds]
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/lan_session.h"
#include "toolkit/list.h"

using namespace lt::e2e;

namespace {

std::string DropRules(const std::vector<std::string>& ips) {
    std::string set;
    for (const std::string& ip : ips) {
        set += (set.empty() ? "" : ", ") + ip;
    }
    return "chain in { type filter hook input priority 0; ip daddr { " + set +
           " } drop; }\n"
           "chain out { type filter hook output priority 0; ip saddr { " +
           set + " } drop; }";
}

}  // namespace

// Arguments go through atoi, so a word that is no number counts as 0, and 0 seconds skips the
// flapping loop. Only the rows decide the exit code; memory growth is printed and never fails the
// run.
int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 300;
    const int flapSeconds = argc > 2 ? std::atoi(argv[2]) : 4;
    int failures = 0;
    {
        // The inner block ends the session, and with it the program, before the verdict is
        // printed.
        LanSession session;
        session.Search();
        std::vector<std::string> ips;
        // The devices with the default login.
        for (int host : {11, 12, 14, 15, 16, 17, 19, 21, 22, 23, 31, 32}) {
            ips.push_back("192.168.77." + std::to_string(host));
        }
        session.AddFromSearch(ips);
        // Reads the cells afresh on each call, so the same test serves the wait before the
        // flapping and the one after it.
        auto allOnline = [&] {
            for (const std::string& ip : ips) {
                if (session.DeviceCell(ip, DEVICE_STATUS_COLUMN) != "Online") {
                    return false;
                }
            }
            return true;
        };
        if (!WaitFor(allOnline, milliseconds(20000))) {
            std::printf("soak: not every device came online before the flapping\n");
            return 1;
        }
        // Taken once all devices are online, so that the memory of logging in is not counted as
        // growth.
        const long startKib = ResidentKib();
        long peakKib = startKib;
        std::printf("soak: %zu devices online, %d s of flapping every %d s; resident %ld KiB\n",
                    ips.size(), seconds, flapSeconds, startKib);
        // Output to a pipe or file is buffered in full; without the flush, progress would show
        // late.
        std::fflush(stdout);

        // The halves go by position, not by odd and even addresses: of the twelve, hosts 11 to 17
        // come first and 19 to 32 second.
        const std::vector<std::string> even(ips.begin(), ips.begin() + ips.size() / 2);
        const std::vector<std::string> odd(ips.begin() + ips.size() / 2, ips.end());
        QElapsedTimer clock;
        clock.start();
        long lastPrint = 0;
        // The time is checked only between flaps, so the last one may run past the end by nearly a
        // whole period.
        for (int flap = 0; clock.elapsed() < seconds * 1000L; ++flap) {
            DeviceFirewall(DropRules(flap % 2 == 0 ? even : odd));
            RunEventsFor(milliseconds(flapSeconds * 1000));
            peakKib = std::max(peakKib, ResidentKib());
            // Checked once a flap: with flaps of 4 s the first line comes after the eighth, at
            // about 32 s.
            if (clock.elapsed() - lastPrint >= 30000) {
                lastPrint = clock.elapsed();
                std::printf("soak: %3lld s resident %ld KiB\n",
                            static_cast<long long>(clock.elapsed() / 1000), ResidentKib());
                std::fflush(stdout);
            }
        }
        ClearDeviceFirewall();
        const bool back = WaitFor(allOnline, milliseconds(30000));
        const long endKib = ResidentKib();
        std::printf("soak: resident at start %ld KiB, peak %ld KiB, end %ld KiB (%+ld KiB)\n",
                    startKib, peakKib, endKib, endKib - startKib);
        if (!back) {
            ++failures;
            std::printf("soak: rows not back online:");
            for (const std::string& ip : ips) {
                std::printf(" %s=%s", ip.c_str(),
                            session.DeviceCell(ip, DEVICE_STATUS_COLUMN).c_str());
            }
            std::printf("\n");
        }
        // Losing and regaining a connection must neither add a row nor remove one.
        if (session.DeviceList()->GetCount() != static_cast<int>(ips.size())) {
            ++failures;
            std::printf("soak: %d rows instead of %zu\n", session.DeviceList()->GetCount(),
                        ips.size());
        }
    }
    std::printf("soak: %s\n", failures == 0 ? "passed" : "FAILED");
    return failures == 0 ? 0 : 1;
}
