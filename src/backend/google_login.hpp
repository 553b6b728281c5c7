// Google sign-in: the authorization code flow with PKCE in the desktop's browser, the redirect taken on a
// loopback listener, the code exchanged for an id token, and the id token handed to the backend.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "backend/loopback_listener.hpp"
#include "backend/records.hpp"
#include "core/app_state.hpp"

namespace hml::backend {

struct GoogleFlow {
    // Opens the authorization address in the browser (the desktop opener; tests play the browser). Success once
    // the address is handed over, also while the opener stays with the browser it started: the redirect is then
    // waited for as usual.
    std::function<core::Result<void>(const std::string& url)> open_url;
    LoopbackLimits limits{};
};

// With a name and a pending id token of the same address, only POST /google with both; otherwise the whole browser
// flow first. "conflict", "bad_request" and "name_required" keep the id token pending for a retry with a name, for
// the address that answered, while it is still the backendUrl setting.
core::Result<Account> google_login(core::AppState& state, const GoogleFlow& flow, std::optional<std::string> name);

}  // namespace hml::backend
