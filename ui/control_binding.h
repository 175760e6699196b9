#pragma once

#include "toolkit/control.h"

namespace lt::ui {

// One control a window looks up by name in its layout, and the member it
// lands in. A window keeps these in one table; the same table binds the
// members when the window is made and lets tests check the layouts.
template <class Window>
struct ControlBinding {
    const char* name;
    // True when `control` is of the class the member holds.
    bool (*fits)(CControlUI* control);
    void (*store)(Window& window, CControlUI* control);
};

template <class MemberPointer>
struct BoundMember;

template <class Window, class Control>
struct BoundMember<Control* Window::*> {
    using WindowType = Window;
    using ControlType = Control;
};

// The binding of the control `name` to the member `Member`, a pointer to a
// control class: Bind<&CMyWnd::m_okBtn>("okbtn").
template <auto Member>
constexpr ControlBinding<typename BoundMember<decltype(Member)>::WindowType> Bind(
    const char* name) {
    using Window = typename BoundMember<decltype(Member)>::WindowType;
    using Control = typename BoundMember<decltype(Member)>::ControlType;
    return ControlBinding<Window>{
        name,
        [](CControlUI* control) { return dynamic_cast<Control*>(control) != nullptr; },
        [](Window& window, CControlUI* control) {
            window.*Member = dynamic_cast<Control*>(control);
        }};
}

}  // namespace lt::ui
