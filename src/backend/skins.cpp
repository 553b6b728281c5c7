/*
 * Fetches public skins by player name and changes the signed-in player's own. Setting and clearing
 * differ only in method and body; both go through change_skin, which adds the address and token of
 * the current session, sends the change and then reads the account back.
 */
#include "backend/skins.hpp"

#include <algorithm>

#include "backend/api_client.hpp"
#include "backend/held_session.hpp"
#include "backend/png_data_url.hpp"
#include "support/ascii_case.hpp"

namespace hml::backend {

bool is_player_name(std::string_view name) {
    // The empty name needs its own test, since all_of is true for an empty range.
    if (name.empty() || name.size() > 16) return false;
    return std::all_of(name.begin(), name.end(), [](char c) { return support::ascii_is_alnum(c) || c == '_'; });
}

std::optional<std::string> player_skin(const core::ApiContext& context, std::string_view name) {
    // This check also lets the name be joined to the URL unescaped: no "/", "?" or "%" can get
    // through.
    if (!is_player_name(name)) return std::nullopt;
    return fetch_png_data_url(context.client, context.base_url + "/v1/skins/" + std::string(name), skin_limit);
}

namespace {

// The change, then the account read back, both with the token the change was sent with.
core::Result<Account> change_skin(core::AppState& state, const ApiRequest& change_request) {
    auto in = signed_in(state);
    // No session (for this address): nothing sent, nothing cleared.
    if (!in) return std::unexpected(core::Error{core::errors::unauthorized, "", true});
    // Callers supply no URL or bearer, as both depend on the session found above; they are filled
    // in on a copy.
    ApiRequest request = change_request;
    request.url = launcher_url(in->api, "/me/skin");
    request.bearer = in->token;
    auto changed = clear_session_if_unauthorized(state, in->token, api_send(in->api, request));
    // A failed change ends here, so the account is not fetched.
    if (!changed) return std::unexpected(std::move(changed.error()));
    return clear_session_if_unauthorized(state, in->token, fetch_me(in->api, in->token));
}

}  // namespace

core::Result<Account> set_skin(core::AppState& state, std::string png, bool slim) {
    std::string body = support::write_json(Skin{std::move(png), slim}).dump();
    return change_skin(state, {.method = "PUT", .json_body = std::move(body), .unread = support::status_success});
}

core::Result<Account> clear_skin(core::AppState& state) {
    return change_skin(state, {.method = "DELETE", .unread = support::status_success});
}

}  // namespace hml::backend
