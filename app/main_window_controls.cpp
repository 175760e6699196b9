#include "app/main_window_controls.h"

#include <type_traits>

#include "toolkit/button.h"
#include "toolkit/combo.h"
#include "toolkit/edit.h"
#include "toolkit/label.h"
#include "toolkit/list.h"
#include "toolkit/paint_manager.h"

namespace {

using C = MainWindowControls;

constexpr ControlBinding BINDINGS[] = {
    {"minbtn", &C::minBtn},
    {"closebtn", &C::closeBtn},
    {"scanbtn", &C::scanBtn},
    {"searchbtn", &C::searchBtn},
    {"addsearchbtn", &C::addSearchBtn},
    {"modifybtn", &C::modifyBtn},
    {"addmanualbtn", &C::addManualBtn},
    {"deleteallbtn", &C::deleteAllBtn},
    {"stopupgradebtn", &C::stopUpgradeBtn},
    {"upgradeallbtn", &C::upgradeAllBtn},
    {"pathedit", &C::pathEdit},
    {"iptext", &C::ipText},
    {"ipedit", &C::ipEdit},
    {"dataportedit", &C::dataPortEdit},
    {"httpportedit", &C::httpPortEdit},
    {"useredit", &C::userEdit},
    {"pwdedit", &C::pwdEdit},
    {"versionedit", &C::versionEdit},
    {"searchcheckbox", &C::searchCheckBox},
    {"devicelistcheckbox", &C::deviceListCheckBox},
    {"searchlistctrl", &C::searchList},
    {"deviceslistctrl", &C::devicesList},
    {"devtypecombo", &C::devTypeCombo},
};

// A member added to the struct without a row here would stay null.
static_assert(sizeof(MainWindowControls) == std::size(BINDINGS) * sizeof(void*));

}  // namespace

std::span<const ControlBinding> MainWindowControlBindings() {
    return BINDINGS;
}

void BindMainWindowControls(CPaintManagerUI& manager, MainWindowControls& controls) {
    for (const ControlBinding& binding : BINDINGS) {
        std::visit(
            [&](auto member) {
                using Control =
                    std::remove_pointer_t<std::remove_reference_t<decltype(controls.*member)>>;
                controls.*member = dynamic_cast<Control*>(manager.FindControl(binding.name));
            },
            binding.member);
    }
}

CControlUI* BoundControl(const MainWindowControls& controls, const ControlBinding& binding) {
    return std::visit([&](auto member) -> CControlUI* { return controls.*member; }, binding.member);
}
