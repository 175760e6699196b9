// The program itself on a virtual X display, its main window destroyed by
// another X client as `xdotool windowclose` does it.

#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

constexpr int START_LIMIT_MS = 15000;
constexpr int EXIT_LIMIT_MS = 10000;

// A process that is killed when the test lets go of it.
struct Child {
    QProcess process;
    ~Child() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(2000);
        }
    }
};

class OutsideClose : public ::testing::Test {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable("Xvfb").isEmpty() ||
            QStandardPaths::findExecutable("xdotool").isEmpty()) {
            GTEST_SKIP() << "needs Xvfb and xdotool (scripts/install-deps)";
        }
        ASSERT_TRUE(m_home.isValid());
        // Xvfb picks a free display and writes its number to stdout.
        m_server.process.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x800x24",
                                        "-nolisten", "tcp"});
        ASSERT_TRUE(m_server.process.waitForStarted(START_LIMIT_MS));
        QByteArray number;
        while (!number.contains('\n') && m_server.process.waitForReadyRead(START_LIMIT_MS)) {
            number += m_server.process.readAllStandardOutput();
        }
        ASSERT_FALSE(number.trimmed().isEmpty()) << "Xvfb gave no display";
        m_display = ":" + QString::fromLatin1(number.trimmed());
    }

    QProcessEnvironment Environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", m_display);
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("HOME", m_home.path());
        env.insert("XDG_CONFIG_HOME", m_home.filePath("config"));
        env.insert("XDG_DATA_HOME", m_home.filePath("data"));
        env.insert("XDG_RUNTIME_DIR", m_home.path());
        // The X platform plugin's keymap library hands strndup a bounded
        // name without a terminator, which is sound; AddressSanitizer's
        // strict string checks read on to the terminator and stop there.
        QString asan = env.value("ASAN_OPTIONS");
        if (!asan.isEmpty()) {
            asan.replace("strict_string_checks=1", "strict_string_checks=0");
            env.insert("ASAN_OPTIONS", asan);
        }
        return env;
    }

    // Runs xdotool on the display; its output, or nothing after `limitMs`.
    QString XDoTool(const QStringList& arguments, int limitMs) {
        Child tool;
        tool.process.setProcessEnvironment(Environment());
        tool.process.start("xdotool", arguments);
        if (!tool.process.waitForFinished(limitMs)) {
            return {};
        }
        return QString::fromLatin1(tool.process.readAllStandardOutput()).trimmed();
    }

    QTemporaryDir m_home;
    Child m_server;
    QString m_display;
};

TEST_F(OutsideClose, MainWindowDestroyedByAnotherClientEndsTheProgram) {
    Child program;
    program.process.setProcessEnvironment(Environment());
    program.process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.process.start(LT_PROGRAM, {});
    ASSERT_TRUE(program.process.waitForStarted(START_LIMIT_MS));

    const QString window = XDoTool(
        {"search", "--sync", "--onlyvisible", "--name", "^LAN Trevisk$"}, START_LIMIT_MS);
    ASSERT_FALSE(window.isEmpty()) << "the main window did not show";
    ASSERT_FALSE(window.contains('\n')) << "one main window: " << window.toStdString();
    XDoTool({"windowclose", window}, START_LIMIT_MS);

    ASSERT_TRUE(program.process.waitForFinished(EXIT_LIMIT_MS))
        << "still running without its window";
    EXPECT_EQ(program.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.process.exitCode(), 0);
}

}  // namespace
