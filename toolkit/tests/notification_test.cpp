/*
 * Checks how the paint manager delivers notifications: the first windowinit, the order among
 * several notifiers, and queued notifications whose target has gone. The tests drive a real window
 * through CTestWindow, whose own notifier is registered while it handles WM_CREATE and so comes
 * before one added later. A synchronous notification runs through the notifiers inside SendNotify,
 * while a queued one needs the event loop, so the tests pump events with WaitFor or Drain before
 * they judge it.
 */
#include <gtest/gtest.h>

#include "toolkit/tests/toolkit_test_support.h"

namespace lt::toolkit::testing {
namespace {

constexpr const char* TWO_BUTTONS = R"(<Window size="300,200">
  <VerticalLayout>
    <Button name="firstbtn" height="40" text="First"/>
    <Button name="secondbtn" height="40" text="Second"/>
  </VerticalLayout>
</Window>)";

// Writes each notification into a log shared with the test, prefixed with its tag, so that one
// list shows the order across several notifiers. The log is held by reference and must outlive the
// recorder.
class Recorder : public INotifyUI {
public:
    explicit Recorder(std::vector<std::string>& log, std::string tag)
        : m_log(log), m_tag(std::move(tag)) {}
    void HandleNotification(TNotifyUI& msg) override { m_log.push_back(m_tag + ":" + msg.sType); }

private:
    std::vector<std::string>& m_log;
    std::string m_tag;
};

TEST(NotificationTest, WindowInitArrivesOnceFromTheLoopAfterAttach) {
    CTestWindow window(TWO_BUTTONS);
    ASSERT_NE(window.CreateShown(300, 200), nullptr);
    EXPECT_EQ(window.m_windowInits, 0) << "windowinit must wait for the message loop";
    ASSERT_TRUE(WaitFor([&] { return window.m_windowInits > 0; }));
    // WaitFor stops at the first windowinit; pumping on afterwards gives a second one the chance
    // to show up before the count is checked.
    Drain();
    EXPECT_EQ(window.m_windowInits, 1);
    EXPECT_EQ(window.m_notes.front().pSender, window.m_pm.GetRoot());
}

TEST(NotificationTest, SynchronousGoesToNotifiersInOrderAsynchronousAfterTheHandlerReturns) {
    CTestWindow window(TWO_BUTTONS);
    ASSERT_NE(window.CreateShown(300, 200), nullptr);
    ASSERT_TRUE(WaitFor([&] { return window.m_windowInits > 0; }));

    std::vector<std::string> log;
    Recorder second(log, "second");
    window.m_pm.AddNotifier(&second);
    CControlUI* first = window.m_pm.FindControl("firstbtn");
    ASSERT_NE(first, nullptr);

    bool handlerReturned = false;
    bool laterSeenInsideHandler = false;
    // Like the main window, this one swallows application messages: the
    // queued notification must not depend on them.
    window.m_onMessage = [](UINT msg, WPARAM, LPARAM, LRESULT& result) {
        // Everything from WM_APP upwards is swallowed here and never reaches the manager; lower
        // messages return false and go on as usual.
        if (msg < WM_APP)
            return false;
        result = 0;
        return true;
    };
    // The handler is entered again for each nested notification, so only "click" sends more;
    // otherwise "sync" would send itself without end.
    window.m_onNotify = [&](TNotifyUI& msg) {
        log.push_back("window:" + msg.sType);
        if (msg.sType == "click") {
            window.m_pm.SendNotify(msg.pSender, "menu_network", 0, 0, true);
            laterSeenInsideHandler =
                std::find(log.begin(), log.end(), "window:menu_network") != log.end();
            // Sent in the middle of the click's delivery, "sync" reaches both notifiers before the
            // click reaches the second one. That is why the expected list has second:sync ahead of
            // second:click.
            window.m_pm.SendNotify(msg.pSender, "sync", 0, 0, false);
            handlerReturned = true;
        }
    };
    Click(window.GetHWND(), CentreOf(first));
    EXPECT_TRUE(handlerReturned);
    EXPECT_FALSE(laterSeenInsideHandler);
    ASSERT_TRUE(WaitFor([&] { return log.size() >= 6; }));
    const std::vector<std::string> expected = {"window:click",        "window:sync",
                                               "second:sync",         "second:click",
                                               "window:menu_network", "second:menu_network"};
    EXPECT_EQ(log, expected);
    // The recorder is destroyed before the window, which was declared earlier, so it has to leave
    // the manager's list first.
    window.m_pm.RemoveNotifier(&second);
}

TEST(NotificationTest, QueuedNotificationIsDroppedWhenItsSenderOrManagerIsGone) {
    struct Case {
        const char* name;
        bool deleteSender;
    } cases[] = {{"sender removed", true}, {"manager destroyed", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> log;
        Recorder recorder(log, "r");
        auto manager = std::make_unique<CPaintManagerUI>();
        auto* root = new CVerticalLayoutUI;
        auto* button = new CButtonUI;
        root->Add(button);
        manager->AttachDialog(root);
        manager->AddNotifier(&recorder);
        // Only queued at this point, as no events are processed until Drain; the sender or the
        // manager goes away in between.
        manager->SendNotify(button, "later", 0, 0, true);
        if (c.deleteSender)
            root->Remove(button);
        else
            manager.reset();
        Drain();
        // Looks for this one entry instead of demanding an empty log, so other notifications from
        // the manager do not fail the test.
        for (const std::string& entry : log)
            EXPECT_NE(entry, "r:later");
    }
}

}  // namespace
}  // namespace lt::toolkit::testing
