// What the screen shows of a device row when its status changes by itself:
// no mouse or key event comes to the window in between.

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include "app/tests/app_fixture.h"

namespace lt::apptest {
namespace {

class StatusPaint : public MainWindowTest {
protected:
    QRect StatusCell() {
        auto* row = dynamic_cast<CContainerUI*>(DeviceList()->GetItemAt(0));
        EXPECT_NE(row, nullptr);
        const RECT rc = row != nullptr ? row->GetItemAt(1)->GetPos() : RECT{};
        return QRect(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
    }
    // The pixels the window last put on the screen.
    QImage OnScreen(const QRect& area) {
        QWidget* window = Window().GetHWND();
        return QGuiApplication::primaryScreen()
            ->grabWindow(window->winId(), area.x(), area.y(), area.width(), area.height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }
    // The pixels the window paints now.
    QImage Painted(const QRect& area) {
        return Window().GetHWND()->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
    }
};

TEST_F(StatusPaint, EveryStatusReportIsOnTheScreenWithoutAnyInput) {
    const int device = ListDevice("127.0.0.2");
    ASSERT_GE(device, 0);
    ASSERT_TRUE(WaitForStatus(0, "Online"));
    RunEventsFor(std::chrono::milliseconds(100));
    const QRect cell = StatusCell();
    ASSERT_FALSE(cell.isEmpty());
    const QImage online = OnScreen(cell);
    ASSERT_FALSE(online.isNull());
    EXPECT_TRUE(online == Painted(cell)) << "the screen shows what the window paints";

    // Its reboot, then its return, come as reports from its status thread.
    m_lan.Emulator().Reboot(device);
    QImage previous = online;
    for (const char* status : {"Offline", "Online"}) {
        SCOPED_TRACE(status);
        ASSERT_TRUE(WaitForStatus(0, status));
        RunEventsFor(std::chrono::milliseconds(100));
        const QImage shown = OnScreen(cell);
        EXPECT_TRUE(shown != previous) << "the screen still shows the earlier status";
        EXPECT_TRUE(shown == Painted(cell)) << "the screen shows what the window paints";
        previous = shown;
    }
}

}  // namespace
}  // namespace lt::apptest
