// A program that loses memory allocated from inside Qt's event loop, as a
// fault of ours would. Run by leak_report_test under the sanitizer's leak
// checker with the project's suppressions, which must not hide it.
#include <QCoreApplication>
#include <QTimer>

namespace {

volatile int* g_lost = nullptr;

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTimer::singleShot(0, [&app] {
        g_lost = new int[16]{1};
        g_lost = nullptr;
        app.quit();
    });
    return app.exec();
}
