#include "ui/layout_window.h"

#include <QtGlobal>

#include "toolkit/button.h"
#include "toolkit/dialog_builder.h"
#include "ui/window_frame.h"

CLayoutWindow::CLayoutWindow() : m_paintManager(std::make_unique<CPaintManagerUI>()) {}

CLayoutWindow::~CLayoutWindow() = default;

void CLayoutWindow::BuildFromLayout(const char* layout, Frame frame) {
    if (frame == Frame::Frameless) {
        lt::ui::MakeFrameless(m_hWnd);
    }
    m_paintManager->Init(m_hWnd);
    if (layout != nullptr) {
        CDialogBuilder builder;
        CControlUI* root = builder.Create(layout, nullptr, nullptr, m_paintManager.get(), nullptr);
        m_paintManager->AttachDialog(root);
    }
    m_paintManager->AddNotifier(this);
}

// Release builds log and carry on; the member is then stored as null, so handlers must test their
// controls before use.
void CLayoutWindow::ReportMissingControl(const char* layout, const char* name,
                                         bool presentAsOther) {
    const char* file = layout != nullptr ? layout : "(no layout)";
    const char* what = presentAsOther ? "is of another class than its member"
                                      : "is missing from the layout";
#ifdef NDEBUG
    qCritical("%s: control \"%s\" %s", file, name, what);
#else
    qFatal("%s: control \"%s\" %s", file, name, what);
#endif
}

LRESULT CLayoutWindow::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    if (uMsg == WM_CREATE) {
        return OnCreate();
    }
    return DefaultHandling(uMsg, wParam, lParam);
}

void CLayoutWindow::SetKeyButtons(CControlUI* ok, CControlUI* cancel) {
    m_returnButton = ok;
    m_escapeButton = cancel;
}

LRESULT CLayoutWindow::DefaultHandling(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    if (uMsg == WM_KEYDOWN) {
        CControlUI* key = wParam == VK_RETURN   ? m_returnButton
                          : wParam == VK_ESCAPE ? m_escapeButton
                                                : nullptr;
        // A push button that has the focus takes Return itself, as Space.
        CControlUI* focus = m_paintManager->GetFocus();
        // With the focus on a cancel button, Return activates cancel and not ok. Options are
        // buttons too but are left out, so Return on one still goes to the ok button.
        if (wParam == VK_RETURN && dynamic_cast<CButtonUI*>(focus) != nullptr &&
            dynamic_cast<COptionUI*>(focus) == nullptr) {
            key = focus;
        }
        // The key counts as handled even when Activate does nothing, as for a disabled button.
        // Without a button for it, the key goes on to the default handling.
        if (auto* button = dynamic_cast<CButtonUI*>(key)) {
            (void)button->Activate();
            return 0;
        }
    }
    return lt::ui::DefaultWindowHandling(*this, m_paintManager.get(), uMsg, wParam, lParam);
}

// Requires an object made with new. The manager is released while the derived object is still
// whole, and no member may be touched after the delete.
void CLayoutWindow::FinalMessageHook(HWND hWnd) {
    CWindowWnd::FinalMessageHook(hWnd);
    m_paintManager.reset();
    delete this;
}
