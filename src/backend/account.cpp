#include "backend/account.hpp"

#include "backend/api_client.hpp"
#include "backend/held_session.hpp"

namespace hml::backend {

core::Result<std::optional<Account>> account(core::AppState& state) {
    auto in = signed_in(state);
    if (!in) return std::nullopt;
    auto me = clear_session_if_unauthorized(state, in->token, fetch_me(in->api, in->token));
    if (me) return std::optional<Account>(std::move(*me));
    if (me.error().backend && me.error().code == core::errors::unauthorized) return std::nullopt;
    return std::unexpected(std::move(me.error()));
}

void logout(core::AppState& state) {
    std::optional<core::Session> held = state.session.get();
    auto in = signed_in(state, held);
    if (!in) {
        // Signed out (or a session of another address): forget it and its file, unless a sign-in stored one since.
        clear_session_if_unchanged(state, held);
        return;
    }
    (void)api_send(in->api, {.method = "POST",
                             .url = launcher_url(in->api, "/logout"),
                             .bearer = in->token,
                             .unread = support::status_any});
    // A sign-in that finished while the request was out stays.
    clear_session_if_held(state, in->token);
}

}  // namespace hml::backend
