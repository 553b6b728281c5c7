// Sign-in with a password, registration and password reset, and the end every sign-in shares.
#pragma once

#include <string>

#include "backend/records.hpp"
#include "core/app_state.hpp"

namespace hml::backend {

// The backend address and the client, taken together once when a command starts; a sign-in stores its session
// under this address and asks for the account there, whatever the setting says by then.
struct SignInContext {
    core::ApiContext api;
    std::string backend_url;  // the backendUrl setting as it stood (trailing "/" kept)
};
SignInContext sign_in_context(core::AppState& state);
// Whether the backendUrl setting is still the one the command started with.
bool still_current(core::AppState& state, const SignInContext& started);

// Stores the session (file, then memory), empties the pending Google token and fetches the account. A session
// whose backend address is no longer the setting is dropped with an error: it is neither stored nor held.
core::Result<Account> finish_login(core::AppState& state, const SignInContext& started, const SessionOut& out);

core::Result<Account> login(core::AppState& state, const std::string& login, const std::string& password);
core::Result<void> register_start(core::AppState& state, const std::string& name, const std::string& email,
                                  const std::string& password);
core::Result<Account> register_confirm(core::AppState& state, const std::string& email, const std::string& code);
core::Result<void> reset_start(core::AppState& state, const std::string& email);
core::Result<void> reset_confirm(core::AppState& state, const std::string& email, const std::string& code,
                                 const std::string& password);

}  // namespace hml::backend
