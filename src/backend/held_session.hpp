// The held session: read together with the address it belongs to, and changed only so as not to undo a newer sign-in
// (the session lock is held across the change of memory and of session.json, so the two always agree).
#pragma once

#include <optional>
#include <string>

#include "core/app_state.hpp"

namespace hml::backend {

// A held session with the call context of the address it belongs to.
struct SignedIn {
    std::string token;
    core::ApiContext api;  // the session's own backend address, not a later reading of the setting
};

// `held` (one copy of the held session) with its own address, while that address is still the backendUrl setting;
// none without a session or when it belongs to another address (the address is being changed), so a token goes
// only to the backend that issued it.
std::optional<SignedIn> signed_in(core::AppState& state, const std::optional<core::Session>& held);
// The same for the session held now.
std::optional<SignedIn> signed_in(core::AppState& state);

// Writes session.json and, only when that worked, makes `session` the held one.
core::Result<void> store_session(core::AppState& state, const core::Session& session);

// Forgets the session, in memory and on disk, only while the held token is still `used_token` (the one a failing or
// finished request carried); a newer sign-in stays. True when it cleared.
bool clear_session_if_held(core::AppState& state, const std::string& used_token);

// Forgets the session, in memory and on disk, while the held one is still `seen` (none included): a sign-in stored
// since `seen` was copied stays, with its file.
void clear_session_if_unchanged(core::AppState& state, const std::optional<core::Session>& seen);

// Forgets the held session only in memory, when it is still the one with `token` (session.json stays).
void drop_held_session(core::AppState& state, const std::string& token);

// The backend's "unauthorized" to a request made with `used_token` clears that session (if still held) before the
// result goes on; any other result passes untouched.
template <class T>
core::Result<T> clear_session_if_unauthorized(core::AppState& state, const std::string& used_token,
                                              core::Result<T> result) {
    if (!result && result.error().backend && result.error().code == core::errors::unauthorized) {
        clear_session_if_held(state, used_token);
    }
    return result;
}

}  // namespace hml::backend
