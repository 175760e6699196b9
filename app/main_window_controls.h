#pragma once

#include <span>

#include "ui/control_binding.h"

class CButtonUI;
class CCheckBoxUI;
class CComboUI;
class CEditUI;
class CLabelUI;
class CListUI;
class CPaintManagerUI;

// The named controls of the main window's layout that its code works with;
// each is null when the layout has no control of that name and class.
struct MainWindowControls {
    CButtonUI* minBtn = nullptr;
    CButtonUI* closeBtn = nullptr;
    CButtonUI* scanBtn = nullptr;
    CButtonUI* searchBtn = nullptr;
    CButtonUI* addSearchBtn = nullptr;
    CButtonUI* modifyBtn = nullptr;
    CButtonUI* assignBtn = nullptr;
    CButtonUI* addManualBtn = nullptr;
    CButtonUI* deleteAllBtn = nullptr;
    CButtonUI* stopUpgradeBtn = nullptr;
    CButtonUI* upgradeAllBtn = nullptr;
    CButtonUI* retryFailedBtn = nullptr;
    CEditUI* pathEdit = nullptr;
    CEditUI* batchSizeEdit = nullptr;
    CLabelUI* ipText = nullptr;
    CLabelUI* searchHint = nullptr;
    CLabelUI* manualHint = nullptr;
    CEditUI* ipEdit = nullptr;
    CEditUI* dataPortEdit = nullptr;
    CEditUI* httpPortEdit = nullptr;
    CEditUI* userEdit = nullptr;
    CEditUI* pwdEdit = nullptr;
    CEditUI* versionEdit = nullptr;
    CCheckBoxUI* searchCheckBox = nullptr;
    CCheckBoxUI* deviceListCheckBox = nullptr;
    CListUI* searchList = nullptr;
    CListUI* devicesList = nullptr;
    CComboUI* devTypeCombo = nullptr;
    CButtonUI* siteBtn = nullptr;
    CLabelUI* siteText = nullptr;
    CComboUI* searchTickCombo = nullptr;
    CComboUI* deviceTickCombo = nullptr;
    CEditUI* searchFilterEdit = nullptr;
    CEditUI* deviceFilterEdit = nullptr;
    CLabelUI* searchCountLabel = nullptr;
    CLabelUI* deviceCountLabel = nullptr;

    bool operator==(const MainWindowControls&) const = default;
};

// Every member of MainWindowControls with its layout name, each once.
std::span<const lt::ui::ControlBinding<MainWindowControls>> MainWindowControlBindings();

// Binds every member from the layout that `manager` holds.
void BindMainWindowControls(CPaintManagerUI& manager, MainWindowControls& controls);
