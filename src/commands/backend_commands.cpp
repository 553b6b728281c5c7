/*
 * Adapts the backend functions to the page's commands: arguments go in as plain values and results
 * come out as JSON. Calls that return a record pass through to_page, which serialises a success
 * and forwards an error unchanged. Calls that return nothing hand their result straight back. Two
 * commands build their JSON themselves, because the functions behind them report no error.
 */
#include "commands/backend_commands.hpp"

#include "backend/account.hpp"
#include "backend/google_login.hpp"
#include "backend/pack_list.hpp"
#include "backend/sign_in.hpp"
#include "backend/skins.hpp"
#include "backend/status_config.hpp"
#include "page/desktop_opener.hpp"
#include "support/json_record.hpp"

namespace hml::commands {

namespace {

// A record written for the page; an error passes on.
template <class T>
core::Result<Json> to_page(core::Result<T> result) {
    // The error has to be moved into a new result, as the two Result types hold different values.
    if (!result) return std::unexpected(std::move(result.error()));
    return support::write_json(*result);
}

}  // namespace

core::Result<Json> account(core::AppState& state) { return to_page(backend::account(state)); }
core::Result<Json> backend_config(core::AppState& state) { return to_page(backend::backend_config(state)); }
core::Result<Json> login(core::AppState& state, std::string login, std::string password) {
    return to_page(backend::login(state, login, password));
}
core::Result<void> register_start(core::AppState& state, std::string name, std::string email, std::string password) {
    return backend::register_start(state, name, email, password);
}
core::Result<Json> register_confirm(core::AppState& state, std::string email, std::string code) {
    return to_page(backend::register_confirm(state, email, code));
}
core::Result<void> reset_start(core::AppState& state, std::string email) { return backend::reset_start(state, email); }
core::Result<void> reset_confirm(core::AppState& state, std::string email, std::string code, std::string password) {
    return backend::reset_confirm(state, email, code, password);
}
core::Result<Json> google_login(core::AppState& state, std::optional<std::string> name) {
    // The flow receives the way to open a browser as a callback. The check for WSL and the choice
    // of openers happen inside it, so they run when a URL is to be opened and not when the command
    // starts.
    backend::GoogleFlow flow{.open_url = [](const std::string& url) {
        return page::open_with_desktop(url, page::opener_candidates(page::running_under_wsl()));
    }};
    return to_page(backend::google_login(state, flow, std::move(name)));
}
core::Result<void> logout(core::AppState& state) {
    // Nothing is taken back from this call, so the command reports success whatever happened
    // inside, unless it throws.
    backend::logout(state);
    return {};
}
core::Result<Json> set_skin(core::AppState& state, std::string png, bool slim) {
    return to_page(backend::set_skin(state, std::move(png), slim));
}
core::Result<Json> clear_skin(core::AppState& state) { return to_page(backend::clear_skin(state)); }
core::Result<Json> player_skin(core::AppState& state, std::string name) {
    auto url = backend::player_skin(core::api_context(state), name);
    // A refused name and a failed fetch both reach the page as JSON null within a success, so a
    // caller must test for null and not wait for an error.
    return url ? Json(*url) : Json(nullptr);
}
core::Result<Json> packs(core::AppState& state) { return to_page(backend::list_packs(state)); }
// The list is written directly, without to_page, since it is a bare vector; a failed status
// request therefore shows as an empty array.
core::Result<Json> server_status(core::AppState& state) { return support::write_json(backend::server_status(state)); }

}  // namespace hml::commands
