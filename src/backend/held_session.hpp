// Changes of the held session that must not undo a newer sign-in: the session lock is held across the change of
// memory and of session.json together, so the file and the held session always agree.
#pragma once

#include <string>

#include "core/app_state.hpp"

namespace hml::backend {

// Writes session.json and, only when that worked, makes `session` the held one.
core::Result<void> store_session(core::AppState& state, const core::Session& session);

// Forgets the session, in memory and on disk, only while the held token is still `used_token` (the one a failing or
// finished request carried); a newer sign-in stays. True when it cleared.
bool clear_session_if_held(core::AppState& state, const std::string& used_token);

// Forgets the held session only in memory, when it is still the one with `token` (session.json stays).
void drop_held_session(core::AppState& state, const std::string& token);

// The backend's "unauthorized" to a request made with `used_token` clears that session (if still held) before the
// result goes on; any other result passes untouched.
template <class T>
core::Result<T> clear_session_if_unauthorized(core::AppState& state, const std::string& used_token,
                                              core::Result<T> result) {
    if (!result && result.error().backend && result.error().code == "unauthorized") {
        clear_session_if_held(state, used_token);
    }
    return result;
}

}  // namespace hml::backend
