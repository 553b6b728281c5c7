#include "backend/google_login.hpp"

#include "backend/api_client.hpp"
#include "backend/google_text.hpp"
#include "backend/sign_in.hpp"
#include "support/reason_phrase.hpp"
#include "support/unicode_trim.hpp"
#include "support/url_encoding.hpp"

namespace hml::backend {
namespace {

using support::percent_encode;
using support::trim_unicode;

// The code for an id token at Google's token endpoint, on the download client. The code, the verifier and the
// secret travel in the body only: no error text carries them.
core::Result<std::string> exchange_code(core::AppState& state, const std::string& code, const std::string& client_id,
                                        const std::string& redirect_uri, const std::string& verifier) {
    std::string body = "grant_type=authorization_code&code=" + percent_encode(code) +
                       "&client_id=" + percent_encode(client_id) + "&redirect_uri=" + percent_encode(redirect_uri) +
                       "&code_verifier=" + percent_encode(verifier);
    if (auto secret = google_client_secret()) body += "&client_secret=" + percent_encode(*secret);
    support::HttpRequest request{.method = "POST",
                                 .url = state.endpoints.google_token,
                                 .headers = {{.name = "content-type", .value = "application/x-www-form-urlencoded"}},
                                 .body = std::move(body),
                                 .skip_body = support::status_failure};
    auto reply = state.download_client.perform(request);
    if (!reply) return std::unexpected(core::error_from_http(reply.error()));
    if (reply->status < 200 || reply->status > 299) {
        return std::unexpected(core::error_new_owned(core::errors::google_unavailable,
                                                     "token exchange: HTTP " + std::to_string(reply->status) + " " +
                                                         std::string(support::reason_phrase(reply->status))));
    }
    auto token = support::read_json_text<TokenResponse>(reply->body);
    if (!token) return std::unexpected(core::error_from_http(support::HttpError{support::HttpError::Kind::decode}));
    if (!token->id_token) return std::unexpected(core::error_new(core::errors::google_unavailable, "no id_token"));
    return std::move(*token->id_token);
}

core::Result<std::string> browser_id_token(core::AppState& state, const core::ApiContext& context,
                                           const GoogleFlow& flow) {
    auto config = fetch_config(context);
    if (!config) return std::unexpected(std::move(config.error()));
    if (!config->google_client_id)
        return std::unexpected(core::error_new(core::errors::google_unavailable, "not configured"));
    const std::string& client_id = *config->google_client_id;

    auto listener = LoopbackListener::open();
    if (!listener) return std::unexpected(std::move(listener.error()));
    std::string redirect_uri = "http://127.0.0.1:" + std::to_string(listener->port());
    std::string verifier = random_token();
    std::string expected_state = random_token();
    if (verifier.empty() || expected_state.empty()) {
        return std::unexpected(core::error_new(core::errors::internal, "no strong random bytes"));
    }
    std::string url =
        state.endpoints.google_auth +
        "?response_type=code&scope=openid%20email&code_challenge_method=S256&client_id=" + percent_encode(client_id) +
        "&redirect_uri=" + percent_encode(redirect_uri) + "&code_challenge=" + code_challenge(verifier) +
        "&state=" + expected_state;
    if (auto opened = flow.open_url(url); !opened) {
        return std::unexpected(
            core::error_new_owned(core::errors::google_unavailable, std::move(opened.error().message)));
    }
    auto code = wait_for_code(std::move(*listener), expected_state, flow.limits);
    if (!code) return std::unexpected(std::move(code.error()));
    return exchange_code(state, *code, client_id, redirect_uri, verifier);
}

// The token left by an earlier POST /google to this same address; one of another address is never sent here.
std::optional<std::string> pending_for(core::AppState& state, const SignInContext& started) {
    auto pending = state.pending_google_token.get();
    if (!pending || pending->backend != started.backend_url) return std::nullopt;
    return std::move(pending->id_token);
}

// Replaces the pending token after POST /google, only while the address is still the one the call went to: a
// change of the address has emptied it, and a reply from the old address must not fill it again. (Should the
// address change right after this check, the token's own address keeps it from being sent anywhere else, and the
// next change of the address empties it.)
void replace_pending(core::AppState& state, const SignInContext& started, std::optional<std::string> id_token) {
    if (!still_current(state, started)) return;
    std::optional<core::PendingGoogleToken> next;
    if (id_token) next = core::PendingGoogleToken{std::move(*id_token), started.backend_url};
    state.pending_google_token.set(std::move(next));
}

}  // namespace

core::Result<Account> google_login(core::AppState& state, const GoogleFlow& flow, std::optional<std::string> name) {
    SignInContext started = sign_in_context(state);
    std::optional<std::string> id_token;
    if (name) id_token = pending_for(state, started);
    if (!id_token) {
        auto fresh = browser_id_token(state, started.api, flow);
        if (!fresh) return std::unexpected(std::move(fresh.error()));
        id_token = std::move(*fresh);
    }
    nlohmann::json body = {{"idToken", *id_token},
                           {"name", name ? nlohmann::json(trim_unicode(*name)) : nlohmann::json(nullptr)}};
    auto out = read_json<SessionOut>(
        started.api, {.method = "POST", .url = launcher_url(started.api, "/google"), .json_body = json_map_body(body)});
    if (!out) {
        const std::string& code = out.error().code;
        bool retry =
            code == core::errors::conflict || code == core::errors::bad_request || code == core::errors::name_required;
        replace_pending(state, started, retry ? id_token : std::nullopt);
        return std::unexpected(std::move(out.error()));
    }
    return finish_login(state, started, *out);
}

}  // namespace hml::backend
