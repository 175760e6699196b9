// The shadow window draws its frame on the first tick after a size change,
// only then, and leaves every pixel the frame does not cover transparent.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include "toolkit/render_engine.h"
#include "toolkit/win_api.h"
#include "ui/shade_window.h"
#include "ui/tests/dialog_test_support.h"

namespace lt::ui::testing {
namespace {

// Counts the redraw timer's ticks and notes the tick of each redraw.
class CCountingShade : public CShadeWindow {
public:
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
        if (uMsg == WM_TIMER && wParam == REDRAW_TIMER_ID) {
            ++m_ticks;
        }
        const int before = RedrawCount();
        const LRESULT result = CShadeWindow::HandleMessage(uMsg, wParam, lParam);
        if (uMsg == WM_TIMER && RedrawCount() != before) {
            m_redrawTick = m_ticks;
        }
        return result;
    }
    void FinalMessageHook(HWND hWnd) override {
        // Kept by the test; the real window deletes itself.
        CWindowWnd::FinalMessageHook(hWnd);
    }
    int m_ticks = 0;
    int m_redrawTick = 0;
};

QImage Expected(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(0);
    QPainter painter(&image);
    const RECT rc{0, 0, width, height};
    CPaintManagerUI manager;
    CRenderEngine::DrawImageString(&painter, &manager, rc, rc, CShadeWindow::FRAME_IMAGE);
    return image;
}

int DifferingPixels(const QImage& a, const QImage& b) {
    const QImage x = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (x.size() != y.size()) {
        return -1;
    }
    int differing = 0;
    for (int row = 0; row < x.height(); ++row) {
        for (int column = 0; column < x.width(); ++column) {
            const QRgb p = x.pixel(column, row);
            const QRgb q = y.pixel(column, row);
            if (std::abs(qAlpha(p) - qAlpha(q)) > 2 || std::abs(qRed(p) - qRed(q)) > 2 ||
                std::abs(qGreen(p) - qGreen(q)) > 2 || std::abs(qBlue(p) - qBlue(q)) > 2) {
                ++differing;
            }
        }
    }
    return differing;
}

class ShadeWindowTest : public ::testing::Test {
protected:
    void SetUp() override { UseBuiltSkin(); }
};

TEST_F(ShadeWindowTest, RedrawsOnTheFirstTickAfterAResizeOnly) {
    CCountingShade shade;
    EXPECT_EQ(shade.GetClassStyle(), 3u);
    ASSERT_NE(shade.Create(nullptr, "", CShadeWindow::STYLE, CShadeWindow::EX_STYLE), nullptr);
    ASSERT_TRUE(WaitFor([&] { return shade.RedrawCount() == 1; }));

    // Ticks without a size change draw nothing.
    const int quietFrom = shade.m_ticks;
    ASSERT_TRUE(WaitFor([&] { return shade.m_ticks >= quietFrom + 5; }));
    EXPECT_EQ(shade.RedrawCount(), 1);

    const int resizedAt = shade.m_ticks;
    SetWindowPos(shade.GetHWND(), nullptr, 0, 0, 212, 174, SWP_NOMOVE | SWP_NOZORDER);
    ASSERT_TRUE(WaitFor([&] { return shade.RedrawCount() == 2; }));
    EXPECT_EQ(shade.m_redrawTick, resizedAt + 1);

    const int settledFrom = shade.m_ticks;
    ASSERT_TRUE(WaitFor([&] { return shade.m_ticks >= settledFrom + 5; }));
    EXPECT_EQ(shade.RedrawCount(), 2);

    // The timer stops with the window.
    shade.Close(1);
    ASSERT_TRUE(WaitFor([&] { return shade.GetHWND() == nullptr; }));
    const int ticksAtClose = shade.m_ticks;
    Drain();
    EXPECT_EQ(shade.m_ticks, ticksAtClose);
}

TEST_F(ShadeWindowTest, ShowsTheFrameOverFullTransparency) {
    auto* shade = new CShadeWindow;
    ASSERT_NE(
        shade->Create(nullptr, "", CShadeWindow::STYLE, CShadeWindow::EX_STYLE, 40, 40, 212, 174),
        nullptr);
    QPointer<QWidget> window = shade->GetHWND();
    ASSERT_TRUE(WaitFor([&] { return shade->RedrawCount() >= 1; }));
    Drain();
    const QImage shown = window->grab().toImage();
    ASSERT_EQ(shown.size(), QSize(212, 174));
    EXPECT_EQ(DifferingPixels(shown, Expected(212, 174)), 0);
    // The frame's soft band fades out: its outermost corners are untouched.
    for (QPoint corner : {QPoint(0, 0), QPoint(211, 0), QPoint(0, 173), QPoint(211, 173)}) {
        EXPECT_EQ(qAlpha(shown.pixel(corner)), 0) << corner.x() << "," << corner.y();
    }
    // The body is the menu's opaque background.
    EXPECT_EQ(qAlpha(shown.pixel(106, 87)), 255);
    shade->Close(1);
    ASSERT_TRUE(WaitFor([&] { return window.isNull() || !IsWindow(window); }));
}

}  // namespace
}  // namespace lt::ui::testing
