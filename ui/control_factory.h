#pragma once

#include "toolkit/dialog_builder.h"

// Makes the main window's tab pages while its layout is built. The main
// window creates one for the build of "mvx_uiskin.xml" only.
class CDialogBuilderCallBack final : public IDialogBuilderCallback {
public:
    // A new page for "searchdevice", "mannaldevice" or "deviceslist" (exact,
    // case-sensitive names), null for any other class name. The builder takes
    // ownership of the page.
    CControlUI* CreateCustomControl(LPCTSTR pstrClass) override;
};
