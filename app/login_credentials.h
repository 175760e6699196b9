#pragma once

#include "toolkit/ui_string.h"

// The login that ticked search results get when they join the device list
// with custom credentials: what the credentials dialog took at its last OK.
// One store for the whole run, used on the UI thread only and never saved.
class LoginCredentials {
public:
    // The store, made with both texts empty on first use.
    static LoginCredentials& Instance();
    // Frees the store (the main window does so when it is destroyed); a
    // later Instance() starts again with empty texts.
    static void Release();

    CDuiString userName;
    CDuiString password;
};
