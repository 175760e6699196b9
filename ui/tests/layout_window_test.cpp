// The window skeleton binds each control of its table to its member; a
// control the layout lacks, or one of another class, is reported rather than
// left as a silent null.
#include <gtest/gtest.h>

#include <QPointer>
#include <QWidget>

#include <string>
#include <vector>

#include "toolkit/edit.h"
#include "toolkit/win_api.h"
#include "ui/layout_window.h"
#include "ui/tests/dialog_test_support.h"

namespace {

using lt::ui::testing::Drain;

// Holds exactly one edit and one button. WITH_FAULTS relies on that: "okbtn" exists but is no
// CEditUI, and "nosuchbtn" does not exist at all.
constexpr const char* PROBE_LAYOUT = R"(<Window size="200,100">
  <VerticalLayout>
    <Edit name="nameedit"/>
    <Button name="okbtn"/>
  </VerticalLayout>
</Window>)";

class CProbeWnd : public CLayoutWindow {
public:
    static const lt::ui::ControlBinding<CProbeWnd> GOOD[];
    static const lt::ui::ControlBinding<CProbeWnd> WITH_FAULTS[];

    explicit CProbeWnd(bool withFaults) : m_withFaults(withFaults) {}

    LPCTSTR WindowClassName() const override { return "probe_wnd"; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    void HandleNotification(TNotifyUI&) override {}

    bool m_withFaults;
    CEditUI* m_nameEdit = nullptr;
    CControlUI* m_okBtn = nullptr;
    // These two start as a non-null dummy that is never dereferenced. The faulty table must
    // overwrite them with null; had they started as null, the test could not tell a binding that
    // clears them from one that leaves them alone.
    CEditUI* m_okAsEdit = reinterpret_cast<CEditUI*>(1);
    CControlUI* m_absent = reinterpret_cast<CControlUI*>(1);
};

inline const lt::ui::ControlBinding<CProbeWnd> CProbeWnd::GOOD[] = {
    lt::ui::Bind<&CProbeWnd::m_nameEdit>("nameedit"),
    lt::ui::Bind<&CProbeWnd::m_okBtn>("okbtn"),
};

inline const lt::ui::ControlBinding<CProbeWnd> CProbeWnd::WITH_FAULTS[] = {
    lt::ui::Bind<&CProbeWnd::m_nameEdit>("nameedit"),
    lt::ui::Bind<&CProbeWnd::m_okAsEdit>("okbtn"),
    lt::ui::Bind<&CProbeWnd::m_absent>("nosuchbtn"),
};

LRESULT CProbeWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    if (uMsg == WM_CREATE) {
        // The layout is built while WM_CREATE is handled, because WithProbe lets its check read
        // the bound members as soon as Create returns.
        if (m_withFaults) {
            BuildFromLayout(PROBE_LAYOUT, Frame::Frameless, WITH_FAULTS);
        } else {
            BuildFromLayout(PROBE_LAYOUT, Frame::Frameless, GOOD);
        }
        return 0;
    }
    return DefaultHandling(uMsg, wParam, lParam);
}

// Qt takes the message handler as a plain function pointer, which cannot capture, so the list to
// fill is reached through this global. Null means that nothing is recorded.
std::vector<std::string>* g_reports = nullptr;

void Record(QtMsgType type, const QMessageLogContext&, const QString& text) {
    // Only critical messages count as reports. Messages of other types are swallowed while this
    // handler is installed, since it does not pass them on to the previous one.
    if (g_reports != nullptr && type == QtCriticalMsg) {
        g_reports->push_back(text.toStdString());
    }
}

// Creates the probe window, hands it to `check` and destroys it again.
template <typename Check>
void WithProbe(bool withFaults, Check check) {
    auto* probe = new CProbeWnd(withFaults);
    ASSERT_NE(probe->Create(nullptr, "", WS_POPUP | WS_VISIBLE, 0, 10, 10, 200, 100), nullptr);
    // After DestroyWindow the `probe` pointer must not be used any more, so the end of the window
    // is watched through this QPointer instead.
    QPointer<QWidget> window = probe->GetHWND();
    check(*probe);
    // The object deletes itself with its window.
    DestroyWindow(window.data());
    // Gives a posted deletion its turn before the pointer is expected to be null.
    Drain();
    EXPECT_TRUE(window.isNull());
}

TEST(LayoutWindow, BindsEveryControlOfTheTableWithoutAReport) {
    std::vector<std::string> reports;
    g_reports = &reports;
    const QtMessageHandler previous = qInstallMessageHandler(Record);
    WithProbe(false, [](CProbeWnd& probe) {
        EXPECT_EQ(probe.m_nameEdit, probe.PaintManager().FindControl("nameedit"));
        EXPECT_NE(probe.m_nameEdit, nullptr);
        EXPECT_EQ(probe.m_okBtn, probe.PaintManager().FindControl("okbtn"));
        EXPECT_NE(probe.m_okBtn, nullptr);
    });
    // Reached even when an ASSERT in WithProbe fails, because that only returns from WithProbe.
    // The handler and the global are both reset before `reports` goes out of scope.
    qInstallMessageHandler(previous);
    g_reports = nullptr;
    EXPECT_TRUE(reports.empty());
}

#ifdef NDEBUG
TEST(LayoutWindow, MissingOrMistypedControlsAreNullAndReportedByName) {
    std::vector<std::string> reports;
    g_reports = &reports;
    const QtMessageHandler previous = qInstallMessageHandler(Record);
    WithProbe(true, [](CProbeWnd& probe) {
        EXPECT_NE(probe.m_nameEdit, nullptr);
        EXPECT_EQ(probe.m_okAsEdit, nullptr);
        EXPECT_EQ(probe.m_absent, nullptr);
    });
    qInstallMessageHandler(previous);
    g_reports = nullptr;
    // An ASSERT, because both elements are indexed next. Their order is that of WITH_FAULTS: the
    // mistyped "okbtn" comes before the absent "nosuchbtn", and the sound "nameedit" adds no
    // report.
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_NE(reports[0].find("\"okbtn\" is of another class"), std::string::npos) << reports[0];
    EXPECT_NE(reports[1].find("\"nosuchbtn\" is missing"), std::string::npos) << reports[1];
}
#else
// Without NDEBUG the first faulty control ends the process, so the null members cannot be looked
// at. EXPECT_DEATH runs the statement in a child process and matches its error output; either name
// will do, so the test does not depend on which fault is met first.
TEST(LayoutWindowDeathTest, AMissingControlStopsADebugBuild) {
    EXPECT_DEATH(WithProbe(true, [](CProbeWnd&) {}), "nosuchbtn|okbtn");
}
#endif

}  // namespace
