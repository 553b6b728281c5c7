/*
 * Changes the held session and its file as one step. Each change runs inside state.session.with,
 * where the held value is compared and replaced under the same lock, so a decision cannot go stale
 * before it is acted on.
 */
#include "backend/held_session.hpp"

namespace hml::backend {

std::optional<SignedIn> signed_in(core::AppState& state, const std::optional<core::Session>& held) {
    // Token and address both come from the caller's one copy, so they cannot belong to different
    // sign-ins.
    if (!held || held->backend != core::settings_snapshot(state).backend_url) return std::nullopt;
    return SignedIn{held->session, core::new_api_context(state.api_client, held->backend)};
}

std::optional<SignedIn> signed_in(core::AppState& state) { return signed_in(state, state.session.get()); }

core::Result<void> store_session(core::AppState& state, const core::Session& session) {
    return state.session.with([&](std::optional<core::Session>& held) -> core::Result<void> {
        auto saved = core::save_session(session, state.data_dir);
        // After a failed save the previous session stays held.
        if (saved) held = session;
        return saved;
    });
}

bool clear_session_if_held(core::AppState& state, const std::string& used_token) {
    return state.session.with([&](std::optional<core::Session>& held) {
        if (!held || held->session != used_token) return false;
        held.reset();
        core::delete_session_file(state.data_dir);
        return true;
    });
}

void clear_session_if_unchanged(core::AppState& state, const std::optional<core::Session>& seen) {
    state.session.with([&](std::optional<core::Session>& held) {
        // Two empty optionals compare equal, so with nothing seen and nothing held the file is
        // still deleted.
        if (held != seen) return;
        held.reset();
        core::delete_session_file(state.data_dir);
    });
}

void drop_held_session(core::AppState& state, const std::string& token) {
    state.session.with([&](std::optional<core::Session>& held) {
        if (held && held->session == token) held.reset();
    });
}

}  // namespace hml::backend
