/*
 * Holds the one login store behind a function-local pointer, so that it can be made on demand,
 * freed, and made again within a run.
 */
#include "app/login_credentials.h"

#include <cassert>
#include <memory>

#include "toolkit/ui_thread.h"

namespace {

std::unique_ptr<LoginCredentials>& Store() {
    static std::unique_ptr<LoginCredentials> store;
    return store;
}

}  // namespace

LoginCredentials& LoginCredentials::Instance() {
    assert(IsUiThread());
    std::unique_ptr<LoginCredentials>& store = Store();
    if (!store) {
        store = std::make_unique<LoginCredentials>();
    }
    return *store;
}

void LoginCredentials::Release() {
    assert(IsUiThread());
    // References obtained from Instance() are dangling after this.
    Store().reset();
}
