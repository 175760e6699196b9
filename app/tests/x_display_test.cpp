// The program itself on a virtual X display, driven by other X clients: its
// main window destroyed as `xdotool windowclose` does it, and sized, moved
// and maximised with the mouse under a real window manager.

#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <cstdlib>
#include <ostream>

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

class XDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable("Xvfb").isEmpty() ||
            QStandardPaths::findExecutable("xdotool").isEmpty()) {
            GTEST_SKIP() << "needs Xvfb and xdotool (scripts/install-deps)";
        }
        ASSERT_TRUE(m_home.isValid());
        // Xvfb picks a free display and writes its number to stdout.
        m_server.process.start(
            "Xvfb", {"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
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

TEST_F(XDisplay, MainWindowDestroyedByAnotherClientEndsTheProgram) {
    Child program;
    program.process.setProcessEnvironment(Environment());
    program.process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.process.start(LT_PROGRAM, {});
    ASSERT_TRUE(program.process.waitForStarted(START_LIMIT_MS));

    const QString window =
        XDoTool({"search", "--sync", "--onlyvisible", "--name", "^LAN Trevisk$"}, START_LIMIT_MS);
    ASSERT_FALSE(window.isEmpty()) << "the main window did not show";
    ASSERT_FALSE(window.contains('\n')) << "one main window: " << window.toStdString();
    XDoTool({"windowclose", window}, START_LIMIT_MS);

    ASSERT_TRUE(program.process.waitForFinished(EXIT_LIMIT_MS))
        << "still running without its window";
    EXPECT_EQ(program.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.process.exitCode(), 0);
}

struct Geometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Geometry&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Geometry& g) {
    return out << g.width << "x" << g.height << "+" << g.x << "+" << g.y;
}

class UnderWindowManager : public XDisplay {
protected:
    void SetUp() override {
        XDisplay::SetUp();
        if (IsSkipped()) {
            return;
        }
        if (QStandardPaths::findExecutable("openbox").isEmpty()) {
            GTEST_SKIP() << "needs openbox (scripts/install-deps)";
        }
        m_manager.process.setProcessEnvironment(Environment());
        m_manager.process.start("openbox", {"--sm-disable"});
        ASSERT_TRUE(m_manager.process.waitForStarted(START_LIMIT_MS));
        // A window mapped while the manager is still starting can stay
        // unmapped: wait until it answers for its desktops.
        ASSERT_TRUE(Eventually([&] {
            const QString desktops = XDoTool({"get_num_desktops"}, 2000);
            return !desktops.isEmpty() && desktops != "0";
        })) << "openbox did not start";
        m_program.process.setProcessEnvironment(Environment());
        m_program.process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_program.process.start(LT_PROGRAM, {});
        ASSERT_TRUE(m_program.process.waitForStarted(START_LIMIT_MS));
        m_window = XDoTool({"search", "--sync", "--onlyvisible", "--name", "^LAN Trevisk$"},
                           START_LIMIT_MS);
        ASSERT_FALSE(m_window.isEmpty()) << "the main window did not show";
        // The window manager has taken the window over once it made it the
        // active one; only a window manager keeps that property.
        ASSERT_TRUE(Eventually([&] { return XDoTool({"getactivewindow"}, 2000) == m_window; }))
            << "no window manager took the window";
    }

    template <typename Condition>
    bool Eventually(Condition condition) {
        for (int i = 0; i < 100; ++i) {
            if (condition()) {
                return true;
            }
            QThread::msleep(50);
        }
        return false;
    }

    Geometry WindowGeometry() {
        Geometry g;
        for (const QString& line :
             XDoTool({"getwindowgeometry", "--shell", m_window}, 2000).split('\n')) {
            const QStringList pair = line.split('=');
            if (pair.size() != 2) {
                continue;
            }
            const int value = pair[1].toInt();
            if (pair[0] == "X")
                g.x = value;
            if (pair[0] == "Y")
                g.y = value;
            if (pair[0] == "WIDTH")
                g.width = value;
            if (pair[0] == "HEIGHT")
                g.height = value;
        }
        return g;
    }

    bool GeometryBecomes(const Geometry& expected) {
        return Eventually([&] { return WindowGeometry() == expected; });
    }

    // A press at (x, y), a move by (dx, dy) and a release, with pauses as a
    // hand leaves them: a first nudge, so that a window manager asked to
    // move or size the window has its grab in place, then the rest in steps.
    void Drag(int x, int y, int dx, int dy) {
        constexpr int STEPS = 6;
        auto at = [&](int i) {
            return QStringList{"mousemove", QString::number(x + dx * i / STEPS),
                               QString::number(y + dy * i / STEPS)};
        };
        QStringList script = at(0) << "sleep"
                                   << "0.2"
                                   << "mousedown"
                                   << "1";
        for (int i = 1; i <= STEPS; ++i) {
            script << "sleep" << (i == 2 ? "0.4" : "0.05") << at(i);
        }
        script << "sleep"
               << "0.2"
               << "mouseup"
               << "1";
        XDoTool(script, START_LIMIT_MS);
    }

    // The window's geometry is within `slack` pixels of `expected` soon.
    bool GeometryNear(const Geometry& expected, int slack) {
        return Eventually([&] {
            const Geometry g = WindowGeometry();
            return std::abs(g.x - expected.x) <= slack && std::abs(g.y - expected.y) <= slack &&
                   std::abs(g.width - expected.width) <= slack &&
                   std::abs(g.height - expected.height) <= slack;
        });
    }

    void DoubleClick(int x, int y) {
        XDoTool({"mousemove", QString::number(x), QString::number(y), "sleep", "0.2", "click",
                 "--repeat", "2", "--delay", "80", "1"},
                START_LIMIT_MS);
    }

    Child m_manager;
    Child m_program;
    QString m_window;
};

// The edges size the window, the caption moves it, and a double click on
// the caption maximises it and brings it back: the window manager does the
// moving, so a press on the caption must not hand it the mouse before the
// second click of a double click has arrived.
TEST_F(UnderWindowManager, EdgesSizeCaptionMovesAndDoubleClickMaximises) {
    const Geometry opened = WindowGeometry();
    ASSERT_EQ(opened.width, 1043);
    ASSERT_EQ(opened.height, 703);

    // The window manager may miss the first pixels of a drag: a move starts
    // only after a few, so that a double click stays one.
    constexpr int SLACK = 12;
    Drag(opened.x + opened.width - 2, opened.y + opened.height / 2, 60, 0);
    Geometry wider = opened;
    wider.width += 60;
    EXPECT_TRUE(GeometryNear(wider, SLACK)) << WindowGeometry();

    const Geometry sized = WindowGeometry();
    Drag(sized.x + sized.width / 2, sized.y + sized.height - 2, 0, 60);
    Geometry taller = sized;
    taller.height += 60;
    EXPECT_TRUE(GeometryNear(taller, SLACK)) << WindowGeometry();

    // On the program's name in the title bar: caption, not a button.
    const Geometry placed = WindowGeometry();
    Drag(placed.x + 90, placed.y + 22, -60, 60);
    Geometry moved = placed;
    moved.x -= 60;
    moved.y += 60;
    EXPECT_TRUE(GeometryNear(moved, SLACK)) << WindowGeometry();

    const Geometry before = WindowGeometry();
    DoubleClick(before.x + 90, before.y + 22);
    EXPECT_TRUE(GeometryBecomes(Geometry{0, 0, 1280, 800})) << WindowGeometry();
    DoubleClick(90, 22);
    EXPECT_TRUE(GeometryBecomes(before)) << WindowGeometry();
}

}  // namespace
