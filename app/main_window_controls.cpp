#include "app/main_window_controls.h"

#include "toolkit/button.h"
#include "toolkit/combo.h"
#include "toolkit/edit.h"
#include "toolkit/label.h"
#include "toolkit/list.h"
#include "toolkit/paint_manager.h"

namespace {

using C = MainWindowControls;

constexpr lt::ui::ControlBinding<MainWindowControls> BINDINGS[] = {
    lt::ui::Bind<&C::minBtn>("minbtn"),
    lt::ui::Bind<&C::closeBtn>("closebtn"),
    lt::ui::Bind<&C::scanBtn>("scanbtn"),
    lt::ui::Bind<&C::searchBtn>("searchbtn"),
    lt::ui::Bind<&C::addSearchBtn>("addsearchbtn"),
    lt::ui::Bind<&C::modifyBtn>("modifybtn"),
    lt::ui::Bind<&C::assignBtn>("assignbtn"),
    lt::ui::Bind<&C::addManualBtn>("addmanualbtn"),
    lt::ui::Bind<&C::deleteAllBtn>("deleteallbtn"),
    lt::ui::Bind<&C::stopUpgradeBtn>("stopupgradebtn"),
    lt::ui::Bind<&C::upgradeAllBtn>("upgradeallbtn"),
    lt::ui::Bind<&C::retryFailedBtn>("retryfailedbtn"),
    lt::ui::Bind<&C::pathEdit>("pathedit"),
    lt::ui::Bind<&C::batchSizeEdit>("batchsizeedit"),
    lt::ui::Bind<&C::ipText>("iptext"),
    lt::ui::Bind<&C::searchHint>("searchhintlbl"),
    lt::ui::Bind<&C::manualHint>("manualhintlbl"),
    lt::ui::Bind<&C::ipEdit>("ipedit"),
    lt::ui::Bind<&C::dataPortEdit>("dataportedit"),
    lt::ui::Bind<&C::httpPortEdit>("httpportedit"),
    lt::ui::Bind<&C::userEdit>("useredit"),
    lt::ui::Bind<&C::pwdEdit>("pwdedit"),
    lt::ui::Bind<&C::versionEdit>("versionedit"),
    lt::ui::Bind<&C::searchCheckBox>("searchcheckbox"),
    lt::ui::Bind<&C::deviceListCheckBox>("devicelistcheckbox"),
    lt::ui::Bind<&C::searchList>("searchlistctrl"),
    lt::ui::Bind<&C::devicesList>("deviceslistctrl"),
    lt::ui::Bind<&C::devTypeCombo>("devtypecombo"),
    lt::ui::Bind<&C::siteBtn>("sitebtn"),
    lt::ui::Bind<&C::siteText>("sitetext"),
    lt::ui::Bind<&C::searchTickCombo>("searchtickcombo"),
    lt::ui::Bind<&C::deviceTickCombo>("devicetickcombo"),
    lt::ui::Bind<&C::searchFilterEdit>("searchfilteredit"),
    lt::ui::Bind<&C::deviceFilterEdit>("devicefilteredit"),
    lt::ui::Bind<&C::searchCountLabel>("searchcountlbl"),
    lt::ui::Bind<&C::deviceCountLabel>("devicecountlbl"),
};

// A member added to the struct without a row here would stay null.
static_assert(sizeof(MainWindowControls) == std::size(BINDINGS) * sizeof(void*));

}  // namespace

// The span points at static data, so callers may keep it.
std::span<const lt::ui::ControlBinding<MainWindowControls>> MainWindowControlBindings() {
    return BINDINGS;
}

void BindMainWindowControls(CPaintManagerUI& manager, MainWindowControls& controls) {
    for (const lt::ui::ControlBinding<MainWindowControls>& binding : BINDINGS) {
        binding.store(controls, manager.FindControl(binding.name));
    }
}
