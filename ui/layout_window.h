#pragma once

#include <cstddef>
#include <memory>

#include "toolkit/paint_manager.h"
#include "toolkit/window_wnd.h"
#include "ui/control_binding.h"

// The skeleton the dialogs and menus share: a window whose content is built
// from one layout of the skin, whose paint manager reports to the window
// itself, and whose controls are bound to members from one table. The
// object deletes itself once its window is gone.
class CLayoutWindow : public CWindowWnd, public INotifyUI {
public:
    CLayoutWindow();
    ~CLayoutWindow() override;

    // WM_CREATE goes to OnCreate, every other message to DefaultHandling. A
    // window that handles more messages overrides this and ends in
    // DefaultHandling.
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    void FinalMessageHook(HWND hWnd) override;

    // For tests that drive the window by control name.
    CPaintManagerUI& PaintManager() { return *m_paintManager; }

protected:
    enum class Frame { Kept, Frameless };

    // WM_CREATE: builds the content (BuildFromLayout) and readies the
    // controls. The base builds nothing.
    virtual LRESULT OnCreate() { return 0; }

    // The steps of WM_CREATE: the caption taken out (Frameless), the paint
    // manager bound to the window, the layout built and attached (none when
    // `layout` is null) and this window added as its notifier.
    void BuildFromLayout(const char* layout, Frame frame);

    // The same, and then every control of `controls` bound to its member of
    // the window (`Window`, the class deriving from this one). A control
    // missing from the layout, or of another class than its member, is
    // reported; debug builds stop there.
    template <class Window, std::size_t N>
    void BuildFromLayout(const char* layout, Frame frame,
                         const lt::ui::ControlBinding<Window> (&controls)[N]) {
        BuildFromLayout(layout, frame);
        Window& self = static_cast<Window&>(*this);
        for (const lt::ui::ControlBinding<Window>& binding : controls) {
            CControlUI* control = m_paintManager->FindControl(binding.name);
            if (control == nullptr || !binding.fits(control)) {
                ReportMissingControl(layout, binding.name, control != nullptr);
            }
            binding.store(self, control);
        }
    }

    // Return clicks `ok` and Escape clicks `cancel` (either may be null),
    // wherever the keyboard focus is in the window, except that a push
    // button with the focus takes Return itself; a disabled button stays as
    // it is.
    void SetKeyButtons(CControlUI* ok, CControlUI* cancel);

    // The keys of SetKeyButtons, then the paint manager, then the toolkit's
    // default handling.
    LRESULT DefaultHandling(UINT uMsg, WPARAM wParam, LPARAM lParam);

    std::unique_ptr<CPaintManagerUI> m_paintManager;

private:
    CControlUI* m_returnButton = nullptr;
    CControlUI* m_escapeButton = nullptr;

    static void ReportMissingControl(const char* layout, const char* name, bool presentAsOther);
};
