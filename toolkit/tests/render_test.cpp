/*
 * Covers image descriptions, nine-grid drawing and file dialog filters. Drawing is checked by
 * painting a generated image with nine coloured cells onto a clear canvas and probing single
 * pixels, so a wrong cell or a spill past the target shows as a wrong colour. The resource path
 * and the image cache are static state of the toolkit, which the drawing test sets and clears
 * again. The dialog test opens the real dialog and inspects it from a timer, because the call
 * blocks until the dialog closes.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QImage>
#include <QPainter>
#include <QTimer>

#include "toolkit/tests/toolkit_test_support.h"

namespace lt::toolkit::testing {
namespace {

// A bare file name and the attribute form are both accepted. A description without a file fails,
// yet the rectangles read from it are still filled in, as the dest='1,2,3,4' case shows.
TEST(RenderTest, ImageDescriptionsParse) {
    struct Case {
        const char* text;
        bool ok;
        const char* file;
        RECT dest;
        RECT corner;
    } cases[] = {
        {"plain.png", true, "plain.png", {}, {}},
        {"file='checkbox_p.png' dest='0,0,15,15'", true, "checkbox_p.png", {0, 0, 15, 15}, {}},
        {"file='menu_bk.png' corner='40,8,8,8'", true, "menu_bk.png", {}, {40, 8, 8, 8}},
        {"dest='1,2,3,4'", false, "", {1, 2, 3, 4}, {}},
        {"", false, "", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TImageDesc desc;
        EXPECT_EQ(CRenderEngine::ParseImageDescription(c.text, desc), c.ok);
        EXPECT_EQ(desc.file, c.file);
        EXPECT_EQ(
            (std::vector<LONG>{desc.dest.left, desc.dest.top, desc.dest.right, desc.dest.bottom}),
            (std::vector<LONG>{c.dest.left, c.dest.top, c.dest.right, c.dest.bottom}));
        EXPECT_EQ(
            (std::vector<LONG>{desc.corner.left, desc.corner.top, desc.corner.right,
                               desc.corner.bottom}),
            (std::vector<LONG>{c.corner.left, c.corner.top, c.corner.right, c.corner.bottom}));
    }
}

// A 30 x 30 source whose nine 10 x 10 cells have colours of their own.
QImage NineCellImage() {
    QImage image(30, 30, QImage::Format_ARGB32);
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            for (int y = 0; y < 10; ++y)
                for (int x = 0; x < 10; ++x)
                    image.setPixel(col * 10 + x, row * 10 + y,
                                   qRgba(40 + col * 80, 40 + row * 80, 100, 255));
    return image;
}

// Must keep the same formula as NineCellImage, or the probes compare against colours the source
// never had.
QRgb CellColour(int col, int row) {
    return qRgba(40 + col * 80, 40 + row * 80, 100, 255);
}

TEST(RenderTest, NineGridKeepsCornersAndStretchesTheRestInsideTheTarget) {
    // The process id in the folder name keeps test binaries that run at the same time out of each
    // other's files.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("lt-toolkit-images-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(NineCellImage().save(QString::fromStdString((folder / "grid.png").string())));
    CPaintManagerUI::SetResourcePath(folder.c_str());
    CPaintManagerUI::SetResourceZip("", false);

    QImage canvas(120, 70, QImage::Format_ARGB32);
    // Zero is fully transparent, so a pixel that nothing painted still reads 0; the two probes
    // outside the target rely on it.
    canvas.fill(0);
    {
        QPainter painter(&canvas);
        const RECT item{0, 0, 120, 70};
        // The target is 100 x 60 at (10, 5). With corners of 10 pixels the middle cell grows from
        // 10 x 10 to 80 x 40, while the corners keep their size.
        ASSERT_TRUE(CRenderEngine::DrawImageString(
            &painter, nullptr, item, item,
            "file='grid.png' dest='10,5,110,65' corner='10,10,10,10'"));
        EXPECT_FALSE(
            CRenderEngine::DrawImageString(&painter, nullptr, item, item, "file='nothere.png'"));
    }
    struct Probe {
        const char* name;
        int x;
        int y;
        QRgb expected;
    } probes[] = {
        {"top-left corner", 12, 7, CellColour(0, 0)},
        {"top-left corner end", 19, 14, CellColour(0, 0)},
        {"top edge", 60, 8, CellColour(1, 0)},
        {"top-right corner", 105, 8, CellColour(2, 0)},
        {"left edge", 14, 35, CellColour(0, 1)},
        {"middle", 60, 35, CellColour(1, 1)},
        {"right edge", 106, 40, CellColour(2, 1)},
        {"bottom-left corner", 12, 62, CellColour(0, 2)},
        {"bottom edge", 60, 61, CellColour(1, 2)},
        {"bottom-right corner", 108, 63, CellColour(2, 2)},
        {"left of the target", 5, 30, 0},
        {"below the target", 60, 67, 0},
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(canvas.pixel(p.x, p.y), p.expected);
    }
    // The path and the cache outlive this test, so both are reset before the folder they refer to
    // is removed.
    CPaintManagerUI::SetResourcePath("");
    CRenderEngine::ClearImageCache();
    std::filesystem::remove_all(folder);
}

// The list alternates description and pattern, split by bars and closed by two. The pattern
// written inside a description is replaced by the real one, *.* becomes *, and semicolons become
// spaces.
TEST(RenderTest, FileFilterListBecomesTheNativeForm) {
    EXPECT_EQ(FileDialogFilterToQt(
                  " All Files (*.*)|*.*|Upgrade Files(*.tar)|*.tar|Upgrade Files (*.img)|*.img||"),
              "All Files (*);;Upgrade Files (*.tar);;Upgrade Files (*.img)");
    EXPECT_EQ(FileDialogFilterToQt("Images|*.png;*.jpg||"), "Images (*.png *.jpg)");
    EXPECT_EQ(FileDialogFilterToQt(""), "");
}

TEST(RenderTest, OpenFileDialogShowsTheDescriptionsAsWrittenAndAllFilesListsEveryFile) {
    QStringList shown;
    QStringList filters;
    QTimer poll;
    // ShowOpenFileDialog does not return while the dialog is open, so this timer runs inside the
    // dialog's own event loop and does the checking from there.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // The dialog may not be up at the first ticks; the timer simply tries again 20 ms later.
        if (dialog == nullptr)
            return;
        poll.stop();
        if (auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) {
            for (int i = 0; i < types->count(); ++i)
                shown << types->itemText(i);
        }
        filters = dialog->nameFilters();
        // Rejecting ends the blocking call, which then reports false as for a cancelled dialog.
        // The texts are copied out before that.
        dialog->reject();
    });
    poll.start(20);
    CDuiString path;
    EXPECT_FALSE(ShowOpenFileDialog(
        nullptr, " All Files (*.*)|*.*|Upgrade Files(*.tar)|*.tar|Upgrade Files (*.img)|*.img||",
        path));
    EXPECT_EQ(shown, (QStringList{" All Files (*.*)", "Upgrade Files(*.tar)",
                                  "Upgrade Files (*.img)"}));
    // What the first entry matches: every file, also one without a suffix.
    EXPECT_EQ(filters, (QStringList{"All Files (*)", "Upgrade Files (*.tar)",
                                    "Upgrade Files (*.img)"}));
}

}  // namespace
}  // namespace lt::toolkit::testing
