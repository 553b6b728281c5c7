#include "backend/account.hpp"

#include "backend/api_client.hpp"
#include "backend/held_session.hpp"

namespace hml::backend {

core::Result<std::optional<Account>> account(core::AppState& state) {
    auto token = core::session_token(state);
    if (!token) return std::nullopt;
    auto me = clear_session_if_unauthorized(state, *token, fetch_me(core::api_context(state), *token));
    if (me) return std::optional<Account>(std::move(*me));
    if (me.error().backend && me.error().code == "unauthorized") return std::nullopt;
    return std::unexpected(std::move(me.error()));
}

void logout(core::AppState& state) {
    auto token = core::session_token(state);
    if (!token) {
        core::clear_session(state);
        return;
    }
    auto context = core::api_context(state);
    (void)api_send(
        context,
        {.method = "POST", .url = launcher_url(context, "/logout"), .bearer = *token, .unread = support::status_any});
    // A sign-in that finished while the request was out stays.
    clear_session_if_held(state, *token);
}

}  // namespace hml::backend
