#pragma once

#include "toolkit/container.h"

// The three pages of the main window. The main layout names each by a custom
// element class; each page builds its own content from its own layout file
// when it is constructed, and then holds exactly one child, the root of that
// layout, or none when the layout cannot be read. The pages get their paint
// manager later, when they join the main window's tree.

// "searchdevice": the LAN search and its results ("searchdevice.xml").
class CSearchDeviceWnd : public CContainerUI {
public:
    CSearchDeviceWnd();
    ~CSearchDeviceWnd() override;
};

// "mannaldevice": typing in one device by hand ("mannaldevice.xml").
class CMannalDeviceWnd : public CContainerUI {
public:
    CMannalDeviceWnd();
    ~CMannalDeviceWnd() override;
};

// "deviceslist": the working list of devices ("deviceslist.xml").
class CDeviceListWnd : public CContainerUI {
public:
    CDeviceListWnd();
    ~CDeviceListWnd() override;
};
