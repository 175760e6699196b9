// Finding and choosing among 1024 devices in the real main window: how
// long the UI thread is held up by a header click that sorts, a key typed
// into the filter box, a shift-click that ticks a range and a Tick menu
// pick, each until the next turn of the loop after the count line shows it
// (median of 7); and a refill of the device list that keeps a sort and a
// filter beside the same refill without them.
// With `--screenshots DIR` it also saves the window sorted and filtered
// (find-sorted-filtered.png) and with a range ticked (find-range-ticked.png).
// Run inside a loopback namespace on the offscreen platform.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/list_views.h"
#include "app/main_search_wnd.h"
#include "app/tests/window_probe.h"
#include "bench/app/bench_window.h"
#include "bench/app/loop_watch.h"
#include "toolkit/combo.h"
#include "toolkit/edit.h"
#include "toolkit/label.h"
#include "toolkit/list.h"
#include "toolkit/tests/key_presses.h"

using lt::apptest::WindowProbe;

namespace {

constexpr int ROWS = 1024;
constexpr int RUNS = 7;

QPoint Centre(const RECT& rc) {
    return QPoint((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
}

// The longest block of the UI thread from `act` until the count line
// changed (it follows every filter and tick one turn later) or, with
// `sameCount`, a few turns later (a sort changes no count).
double Blocked(CLabelUI* count, const std::function<void()>& act, bool sameCount = false) {
    const std::string before = count->GetText();
    bool acted = false;
    int turns = 0;
    LoopWatch watch = WatchLoop(
        [&] {
            act();
            acted = true;
        },
        [&] {
            return acted && (sameCount ? ++turns > 3 : std::string(count->GetText()) != before);
        },
        5000);
    return watch.done ? watch.maxGapMs : -1;
}

void Print(const char* what, const char* key, double ms) {
    std::printf("%-52s UI block %7.2f ms\n", what, ms);
    std::printf("figure %s %.2f -\n", key, ms);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    if (!StartBenchSdk(500, 0)) {
        return 1;
    }
    {
        QApplication app(argc, argv);
        UseBuiltSkin();
        CMainSearchWnd* window = OpenBenchWindow();
        QWidget* hWnd = window->GetHWND();
        SettleEvents();

        // 1024 devices typed in, on addresses nothing answers in the
        // namespace: they stay offline and keep their rows still.
        for (int i = 0; i < ROWS; ++i) {
            const std::string ip =
                "10.9." + std::to_string(i / 250) + "." + std::to_string(1 + i % 250);
            const std::string version =
                "V2." + std::to_string(i % 12) + "." + std::to_string(i % 7);
            if (!WindowProbe::AddManualDevice(*window, ip.c_str(), i % 3, 5000, 80, "admin", "",
                                              version.c_str())) {
                std::fprintf(stderr, "device %d could not be added\n", i);
                return 1;
            }
        }
        WindowProbe::RefillDeviceList(*window);
        SettleEvents();
        const MainWindowControls& c = WindowProbe::Controls(*window);
        CListUI* list = c.devicesList;
        CLabelUI* count = c.deviceCountLabel;
        QLineEdit* filter = c.deviceFilterEdit->NativeEdit();
        QComboBox* menu = c.deviceTickCombo->NativeCombo();
        window->PaintManager().UpdateLayout();

        // The refill's own time, run after run (median).
        auto refills = [window] {
            std::vector<double> times;
            for (int run = 0; run < RUNS; ++run) {
                QElapsedTimer t;
                t.start();
                WindowProbe::RefillDeviceList(*window);
                times.push_back(t.nsecsElapsed() / 1e6);
                SettleEvents();
            }
            return MedianOf(times);
        };
        // The refill without a sort or a filter.
        const double plain = refills();

        auto click = [hWnd](QPoint at, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
            QTest::mouseClick(hWnd, Qt::LeftButton, modifiers, at);
        };
        std::vector<double> sorts, filters, ranges, menus;
        for (int run = 0; run < RUNS; ++run) {
            window->PaintManager().UpdateLayout();
            const QPoint version =
                Centre(list->GetHeader()->GetItemAt(DEVICE_VERSION_COLUMN)->GetPos());
            const QPoint address = Centre(list->GetHeader()->GetItemAt(DEVICE_IP_COLUMN)->GetPos());
            sorts.push_back(Blocked(
                count, [&] { click(run % 2 == 0 ? version : address); }, true));
            SettleEvents();

            // One letter more in the filter, then one less.
            filter->setFocus();
            filters.push_back(
                Blocked(count, [&] { QTest::keyClicks(filter, run % 2 == 0 ? "ipc" : "v2.1"); }));
            SettleEvents();

            // A click on the first shown row, End, and a shift-click on the
            // last shown row: every shown row ticked.
            window->PaintManager().UpdateLayout();
            int first = 0;
            while (first < list->GetCount() && !list->GetItemAt(first)->IsOwnVisible()) {
                ++first;
            }
            auto* top = static_cast<CContainerUI*>(list->GetItemAt(first));
            click(Centre(top->GetItemAt(2)->GetPos()));
            SettleEvents();
            lt::toolkit::testing::PressKeyIn(hWnd, Qt::Key_End);
            window->PaintManager().UpdateLayout();
            auto* last = static_cast<CContainerUI*>(list->GetItemAt(list->SelectedIndex()));
            const QPoint end = Centre(last->GetItemAt(2)->GetPos());
            ranges.push_back(Blocked(count, [&] { click(end, Qt::ShiftModifier); }));
            SettleEvents();
            if (run == 0) {
                std::printf("after the range tick: %s; first row %s\n", count->GetText().c_str(),
                            CellText(list, 0, DEVICE_VERSION_COLUMN).c_str());
            }

            // "None", as the menu gives a pick once it has dropped down.
            menu->showPopup();
            menu->hidePopup();
            const int none = menu->findText("None");
            menus.push_back(Blocked(count, [&] { emit menu->activated(none); }));
            SettleEvents();
            filter->clear();
            c.deviceFilterEdit->SetText("");
            TNotifyUI edited;
            edited.sType = DUI_MSGTYPE_TEXTCHANGED;
            edited.pSender = c.deviceFilterEdit;
            window->HandleNotification(edited);
            SettleEvents();
        }
        Print("Sort: header click, 1024 devices", "find-sort", MedianOf(sorts));
        Print("Filter: typing a word, 1024 devices", "find-filter", MedianOf(filters));
        Print("Range tick: shift-click over the shown rows", "find-range", MedianOf(ranges));
        Print("Tick menu: None over 1024 devices", "find-menu", MedianOf(menus));

        // The refill with a sort and a filter kept.
        filter->setFocus();
        QTest::keyClicks(filter, "ipc");
        SettleEvents();
        const double kept = refills();
        std::printf("Refill keeping sort and filter %7.2f ms   without %7.2f ms   ratio %.2f\n",
                    kept, plain, kept / plain);
        std::printf("figure find-refill %.3f %.3f\n", kept, plain);

        if (argc == 3 && std::string(argv[1]) == "--screenshots") {
            const QString folder = QString::fromLocal8Bit(argv[2]);
            filter->clear();
            filter->setFocus();
            QTest::keyClicks(filter, "ipc");
            SettleEvents();
            window->PaintManager().UpdateLayout();
            (void)hWnd->grab().save(folder + "/find-sorted-filtered.png");
            window->PaintManager().UpdateLayout();
            auto* top = static_cast<CContainerUI*>(list->GetItemAt(list->GetCount() - 1));
            for (int row = 0; row < list->GetCount(); ++row) {
                if (list->GetItemAt(row)->IsOwnVisible()) {
                    top = static_cast<CContainerUI*>(list->GetItemAt(row));
                    break;
                }
            }
            QTest::mouseClick(hWnd, Qt::LeftButton, Qt::NoModifier,
                              Centre(top->GetItemAt(2)->GetPos()));
            SettleEvents();
            for (int i = 0; i < 5; ++i) {
                lt::toolkit::testing::PressKeyIn(hWnd, Qt::Key_Down);
            }
            window->PaintManager().UpdateLayout();
            auto* sixth = static_cast<CContainerUI*>(list->GetItemAt(list->SelectedIndex()));
            QTest::mouseClick(hWnd, Qt::LeftButton, Qt::ShiftModifier,
                              Centre(sixth->GetItemAt(2)->GetPos()));
            SettleEvents();
            (void)hWnd->grab().save(folder + "/find-range-ticked.png");
        }
        DestroyWindow(hWnd);
        SettleEvents();
    }
    NET_SDK_Cleanup();
    return 0;
}
