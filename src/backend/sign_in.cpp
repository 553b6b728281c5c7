/*
 * Runs the password sign-in, registration and reset exchanges with the backend. Each command takes
 * one SignInContext before it sends anything and uses it to the end, so a settings change midway
 * cannot split it between two addresses. Commands that yield a session go through sign_in, which
 * reads the reply and hands it to finish_login to store the session and fetch the account. The
 * others go through post_unread and report only success or an error.
 */
#include "backend/sign_in.hpp"

#include "backend/api_client.hpp"
#include "backend/held_session.hpp"
#include "support/unicode_trim.hpp"

namespace hml::backend {

namespace {

using support::trim_unicode;

core::Error address_changed() {
    return core::error_new(core::errors::network, "the backend address changed during the sign-in");
}

ApiRequest post(const SignInContext& started, std::string_view path, const nlohmann::json& body) {
    return {.method = "POST", .url = launcher_url(started.api, path), .json_body = json_map_body(body)};
}

// For endpoints whose success carries nothing the caller needs: the reply is dropped and only an
// error is passed on.
core::Result<void> post_unread(const SignInContext& started, std::string_view path, const nlohmann::json& body) {
    ApiRequest request = post(started, path, body);
    request.unread = support::status_success;
    auto reply = api_send(started.api, request);
    if (!reply) return std::unexpected(std::move(reply.error()));
    return {};
}

core::Result<Account> sign_in(core::AppState& state, std::string_view path, const nlohmann::json& body) {
    // Taken before the request, since finish_login compares this address with the setting as it
    // stands after the reply.
    SignInContext started = sign_in_context(state);
    auto out = read_json<SessionOut>(started.api, post(started, path, body));
    if (!out) return std::unexpected(std::move(out.error()));
    return finish_login(state, started, *out);
}

}  // namespace

SignInContext sign_in_context(core::AppState& state) {
    support::HttpClient client = state.api_client;
    // The context and the kept address are built inside one access to the settings, so both come
    // from the same value of backend_url.
    return state.settings.with([&](const core::Settings& s) {
        return SignInContext{core::new_api_context(std::move(client), s.backend_url), s.backend_url};
    });
}

bool still_current(core::AppState& state, const SignInContext& started) {
    // The strings are compared exactly, so adding a trailing "/" counts as a change. A setting
    // that was changed and then put back counts as current.
    return core::settings_snapshot(state).backend_url == started.backend_url;
}

core::Result<Account> finish_login(core::AppState& state, const SignInContext& started, const SessionOut& out) {
    core::Session session{out.session, out.expires_at, out.name, started.backend_url};
    // Checked before storing, so that a change made while the request was under way leaves the
    // stored session untouched.
    if (!still_current(state, started)) return std::unexpected(address_changed());
    if (auto stored = store_session(state, session); !stored) return std::unexpected(std::move(stored.error()));
    // The address may have changed while the file was written: then the held session is not this backend's.
    if (!still_current(state, started)) {
        drop_held_session(state, session.session);
        return std::unexpected(address_changed());
    }
    // Reached only once the session is stored and the address still holds; an earlier error keeps
    // the pending token. If fetch_me then fails, the caller gets an error although the session
    // stays stored.
    state.pending_google_token.set(std::nullopt);
    return fetch_me(started.api, session.session);
}

core::Result<Account> login(core::AppState& state, const std::string& login, const std::string& password) {
    // The login is trimmed, but the password goes out exactly as typed, because spaces may belong
    // to it. The registration and reset calls below treat their fields the same way.
    return sign_in(state, "/login", {{"login", trim_unicode(login)}, {"password", password}});
}

core::Result<void> register_start(core::AppState& state, const std::string& name, const std::string& email,
                                  const std::string& password) {
    return post_unread(sign_in_context(state), "/register/start",
                       {{"email", trim_unicode(email)}, {"name", trim_unicode(name)}, {"password", password}});
}

core::Result<Account> register_confirm(core::AppState& state, const std::string& email, const std::string& code) {
    return sign_in(state, "/register/confirm", {{"code", trim_unicode(code)}, {"email", trim_unicode(email)}});
}

core::Result<void> reset_start(core::AppState& state, const std::string& email) {
    return post_unread(sign_in_context(state), "/password/reset/start", {{"email", trim_unicode(email)}});
}

core::Result<void> reset_confirm(core::AppState& state, const std::string& email, const std::string& code,
                                 const std::string& password) {
    return post_unread(sign_in_context(state), "/password/reset/confirm",
                       {{"code", trim_unicode(code)}, {"email", trim_unicode(email)}, {"password", password}});
}

}  // namespace hml::backend
