// What the screen shows of a device row when its status changes by itself:
// no mouse or key event comes to the window in between.

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include "app/tests/app_fixture.h"
#include "toolkit/label.h"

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

// Beside "Online" a filled green dot, beside "Offline" a hollow grey ring:
// the two differ at a glance, by shape as well as colour, while the text
// keeps the list's colour.
TEST_F(StatusPaint, TheStatusShowsAMarkThatTellsOnlineFromOffline) {
    const int device = ListDevice("127.0.0.2");
    ASSERT_GE(device, 0);
    ASSERT_TRUE(WaitForStatus(0, "Online"));
    // Nothing answers at this address.
    ASSERT_TRUE(AddManualDevice("127.0.0.9", 2, 5000, 80, "admin", "", ""));
    RefillDeviceList();
    RunEventsFor(std::chrono::milliseconds(50));
    ASSERT_EQ(Cell(DeviceList(), 1, DEVICE_STATUS_COLUMN), "Offline");
    ASSERT_EQ(Cell(DeviceList(), 0, DEVICE_STATUS_COLUMN), "Online");
    struct Look {
        QColor centre;
        QColor edge;  // a pixel of the mark's ring
        std::string image;
    } looks[2];
    for (int row = 0; row < 2; ++row) {
        auto* cell = dynamic_cast<CContainerUI*>(
            dynamic_cast<CContainerUI*>(DeviceList()->GetItemAt(row))->GetItemAt(1));
        auto* label = dynamic_cast<CLabelUI*>(cell->GetItemAt(0));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->GetTextColor(), 0xFF008080u) << "the text keeps its colour";
        const RECT mark = label->TextMarkRect();
        ASSERT_EQ(mark.right - mark.left, CLabelUI::TEXT_MARK_SIZE);
        const QImage shown = Painted(QRect(mark.left, mark.top, CLabelUI::TEXT_MARK_SIZE,
                                           CLabelUI::TEXT_MARK_SIZE));
        looks[row] = {shown.pixelColor(5, 5), shown.pixelColor(5, 1), label->GetTextMark()};
        // Level with the text: the middle of the text's ink (the list's
        // teal) lies within a pixel or two of the mark's.
        const RECT text = label->GetPos();
        const QImage cellImage =
            Painted(QRect(mark.right, text.top, text.right - mark.right, text.bottom - text.top));
        int inkTop = -1;
        int inkBottom = -1;
        for (int y = 0; y < cellImage.height(); ++y) {
            for (int x = 0; x < cellImage.width(); ++x) {
                const QColor c = cellImage.pixelColor(x, y);
                if (c.red() < 80 && c.green() > 90 && c.blue() > 90 && c.green() < 170) {
                    inkTop = inkTop < 0 ? y : inkTop;
                    inkBottom = y;
                }
            }
        }
        ASSERT_GE(inkTop, 0) << "the text shows";
        const int inkMiddle = text.top + (inkTop + inkBottom) / 2;
        EXPECT_NEAR(inkMiddle, (mark.top + mark.bottom) / 2, 2);
    }
    const Look& online = looks[0];
    const Look& offline = looks[1];
    EXPECT_EQ(online.image, "state_online.png");
    EXPECT_EQ(offline.image, "state_offline.png");
    EXPECT_GT(online.centre.green(), online.centre.red() + 60) << "a green dot";
    EXPECT_GT(offline.centre.lightness(), 240) << "a ring, open in the middle";
    EXPECT_LT(offline.edge.lightness(), 200) << "a ring that shows";
}

}  // namespace
}  // namespace lt::apptest
