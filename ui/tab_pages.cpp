#include "ui/tab_pages.h"

#include "toolkit/dialog_builder.h"

namespace {

// Builds the page's layout with a builder of its own: no factory (a page
// layout cannot hold pages), no manager and no parent, since the page joins a
// window only after the main layout is built.
void BuildPageContent(CContainerUI& page, LPCTSTR layoutFile) {
    CDialogBuilder builder;
    CControlUI* root = builder.Create(layoutFile, nullptr, nullptr, nullptr, nullptr);
    if (root != nullptr) {
        page.Add(root);
    } else {
        page.RemoveAll();
    }
}

}  // namespace

CSearchDeviceWnd::CSearchDeviceWnd() {
    BuildPageContent(*this, "searchdevice.xml");
}
CSearchDeviceWnd::~CSearchDeviceWnd() = default;

CMannalDeviceWnd::CMannalDeviceWnd() {
    BuildPageContent(*this, "mannaldevice.xml");
}
CMannalDeviceWnd::~CMannalDeviceWnd() = default;

CDeviceListWnd::CDeviceListWnd() {
    BuildPageContent(*this, "deviceslist.xml");
}
CDeviceListWnd::~CDeviceListWnd() = default;
