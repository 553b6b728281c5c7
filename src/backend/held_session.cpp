#include "backend/held_session.hpp"

namespace hml::backend {

core::Result<void> store_session(core::AppState& state, const core::Session& session) {
    return state.session.with([&](std::optional<core::Session>& held) -> core::Result<void> {
        auto saved = core::save_session(session, state.data_dir);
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

void drop_held_session(core::AppState& state, const std::string& token) {
    state.session.with([&](std::optional<core::Session>& held) {
        if (held && held->session == token) held.reset();
    });
}

}  // namespace hml::backend
