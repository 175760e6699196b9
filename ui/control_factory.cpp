/*
 * Maps the custom class names of a layout to tab page objects by comparing them in turn.
 */
#include "ui/control_factory.h"

#include <cstring>

#include "ui/tab_pages.h"

CControlUI* CDialogBuilderCallBack::CreateCustomControl(LPCTSTR pstrClass) {
    // strcmp needs a string, so null is answered first.
    if (pstrClass == nullptr) {
        return nullptr;
    }
    if (std::strcmp(pstrClass, "searchdevice") == 0) {
        return new CSearchDeviceWnd;
    }
    if (std::strcmp(pstrClass, "mannaldevice") == 0) {
        return new CMannalDeviceWnd;
    }
    if (std::strcmp(pstrClass, "deviceslist") == 0) {
        return new CDeviceListWnd;
    }
    return nullptr;
}
