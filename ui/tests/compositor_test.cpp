// The context menu on a real X display (Xvfb): without a compositing
// manager it shows no shadow window, whose translucent frame would draw as
// solid black; once one runs (xcompmgr), it has its shadow. The binary
// brings its own display and application on the xcb platform.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include <QApplication>
#include <QElapsedTimer>

#include "toolkit/toolkit.h"
#include "ui/menu_wnd.h"
#include "ui/shade_window.h"

namespace {

// Starts `program` with `args`; its process id, or -1. It ends with this
// process, also when a test aborts, so that no server outlives the run.
pid_t Start(const char* program, std::initializer_list<const char*> args, int keepFd = -1) {
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        std::vector<char*> argv{const_cast<char*>(program)};
        for (const char* arg : args)
            argv.push_back(const_cast<char*>(arg));
        argv.push_back(nullptr);
        for (int fd = 3; fd < 256; ++fd) {
            if (fd != keepFd)
                close(fd);
        }
        execvp(program, argv.data());
        _exit(127);
    }
    return pid;
}

void Stop(pid_t pid) {
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
}

bool WaitFor(const std::function<bool()>& done, int limitMs = 5000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limitMs)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A virtual display of its own and the application on it.
class XDisplay : public ::testing::Environment {
public:
    void SetUp() override {
        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        const std::string fd = std::to_string(pipeFds[1]);
        m_server = Start("Xvfb", {"-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
                                  "1024x768x24"},
                         pipeFds[1]);
        close(pipeFds[1]);
        std::string number;
        pollfd wait{pipeFds[0], POLLIN, 0};
        char c = 0;
        while (poll(&wait, 1, 10000) > 0 && read(pipeFds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(pipeFds[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb did not start (scripts/install-deps installs it)";
        m_display = ":" + number;
        setenv("DISPLAY", m_display.c_str(), 1);
        qputenv("QT_QPA_PLATFORM", "xcb");
        m_app = std::make_unique<QApplication>(m_argc, m_argv);
        CPaintManagerUI::SetResourcePath(LT_SKIN_DIR);
        CPaintManagerUI::SetResourceZip("skin.zip");
    }
    void TearDown() override {
        m_app.reset();
        Stop(m_server);
    }

private:
    pid_t m_server = -1;
    std::string m_display;
    int m_argc = 1;
    char m_name[16] = "ui_compositor";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QApplication> m_app;
};

[[maybe_unused]] ::testing::Environment* const g_display =
    ::testing::AddGlobalTestEnvironment(new XDisplay);

// A main window stand-in with the list the menu belongs to.
class COwner : public CWindowWnd {
public:
    LPCTSTR WindowClassName() const override { return "owner_wnd"; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
        if (uMsg == WM_CREATE) {
            m_pm.Init(m_hWnd);
            CDialogBuilder builder;
            m_pm.AttachDialog(builder.Create(
                R"(<Window size="400,300"><VerticalLayout><List name="deviceslistctrl"/></VerticalLayout></Window>)",
                nullptr, nullptr, &m_pm));
            return 0;
        }
        LRESULT result = 0;
        if (m_pm.MessageHandler(uMsg, wParam, lParam, result))
            return result;
        return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
    }
    CPaintManagerUI m_pm;
};

// Whether a menu opened now comes with its shadow window.
bool MenuHasShadow(COwner& owner) {
    CMenuWnd* menu = ShowContextMenu(owner.m_pm.FindControl("deviceslistctrl"), MENU_KIND_REMOTE,
                                     POINT{200, 200});
    EXPECT_NE(menu, nullptr);
    if (menu == nullptr)
        return false;
    const bool shadow = menu->Shadow() != nullptr;
    DestroyWindow(menu->GetHWND());
    QApplication::processEvents();
    return shadow;
}

TEST(Compositor, TheMenuHasAShadowWindowOnlyWhileACompositorRuns) {
    COwner owner;
    ASSERT_NE(owner.Create(nullptr, "owner", WS_POPUP | WS_VISIBLE, 0, 50, 50, 400, 300), nullptr);
    EXPECT_FALSE(IsCompositingManagerRunning());
    EXPECT_FALSE(MenuHasShadow(owner)) << "a black frame without a compositor";

    const pid_t compositor = Start("xcompmgr", {});
    ASSERT_GT(compositor, 0);
    EXPECT_TRUE(WaitFor([] { return IsCompositingManagerRunning(); }))
        << "xcompmgr did not take _NET_WM_CM_S0 (scripts/install-deps installs it)";
    EXPECT_TRUE(MenuHasShadow(owner));

    Stop(compositor);
    EXPECT_TRUE(WaitFor([] { return !IsCompositingManagerRunning(); }));
    EXPECT_FALSE(MenuHasShadow(owner));
    DestroyWindow(owner.GetHWND());
    QApplication::processEvents();
}

}  // namespace
