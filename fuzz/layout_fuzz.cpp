// Layout text as the builder reads a skin's files (which a user may replace):
// built with a paint manager, laid out in a window-sized rectangle and
// painted once on an offscreen canvas.
#include <cstdint>
#include <string>

#include <QImage>
#include <QPainter>

#include "toolkit/toolkit.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Layout messages (skipped elements, bad values) would flood the output.
    qputenv("QT_LOGGING_RULES", "*.debug=false;*.warning=false");
    // The program's own start: the toolkit makes its application.
    CPaintManagerUI::SetInstance(nullptr);
    // The font database loads once per process, before the first input, so
    // that its one-time allocations are not taken for an input's leak.
    QImage image(8, 8, QImage::Format_ARGB32);
    QPainter painter(&image);
    painter.drawText(0, 8, QStringLiteral("x"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 64 * 1024) {
        return -1;
    }
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.c_str();
    if (text.empty() || text[0] != '<') {
        return 0;  // a file name, not layout text
    }
    CPaintManagerUI manager;
    CDialogBuilder builder;
    CControlUI* root = builder.Create(text.c_str(), nullptr, nullptr, &manager);
    if (root == nullptr) {
        return 0;
    }
    manager.AttachDialog(root);
    root->SetPos(RECT{0, 0, 640, 480});
    static QImage canvas(64, 48, QImage::Format_ARGB32);
    QPainter painter(&canvas);
    root->DoPaint(&painter, RECT{0, 0, 640, 480});
    return 0;
}
