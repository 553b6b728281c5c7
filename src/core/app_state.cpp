/*
 * Builds the state that the commands share and offers short ways to read it. Construction goes
 * from the data directory to the settings and from them to the session, since a stored session
 * counts only for the configured backend. Afterwards settings and session are reached through
 * their own mutexes, and the accessors return copies, so callers can do slow work without holding
 * a lock.
 */
#include "core/app_state.hpp"

#include "core/data_dir.hpp"
#include "core/setting_paths.hpp"
#include "core/settings_file.hpp"

namespace hml::core {

std::shared_ptr<AppState> new_app_state_in(std::filesystem::path data_dir, support::HttpClient api_client,
                                           support::HttpClient download_client) {
    auto state = std::make_shared<AppState>();
    Settings settings = load_settings(data_dir);
    // Needs `settings` and `data_dir` intact, so it comes before the lines that move them into the
    // state.
    state->session.set(load_session(data_dir, settings.backend_url));
    state->settings.set(std::move(settings));
    state->data_dir = std::move(data_dir);
    state->api_client = std::move(api_client);
    state->download_client = std::move(download_client);
    return state;
}

Result<std::shared_ptr<AppState>> new_app_state(support::HttpClient api_client, support::HttpClient download_client) {
    auto data_dir = resolve_data_dir();
    if (!data_dir) return std::unexpected(std::move(data_dir.error()));
    return new_app_state_in(std::move(*data_dir), std::move(api_client), std::move(download_client));
}

// Strips every trailing slash, so "host//" becomes "host" and a path starting with "/" can be
// appended without doubling it.
ApiContext new_api_context(support::HttpClient client, std::string_view backend_url) {
    while (!backend_url.empty() && backend_url.back() == '/') backend_url.remove_suffix(1);
    return ApiContext{std::string(backend_url), std::move(client)};
}

ApiContext api_context(AppState& state) {
    // Copied before the settings lock is taken; under the lock only the address is read and
    // trimmed.
    support::HttpClient client = state.api_client;
    return state.settings.with([&](const Settings& s) { return new_api_context(std::move(client), s.backend_url); });
}

Settings settings_snapshot(AppState& state) { return state.settings.get(); }

Result<std::string> session_token(AppState& state) {
    return state.session.with([](const std::optional<Session>& held) -> Result<std::string> {
        // The final `true` marks the error as the backend's, so clear_session_if_unauthorized
        // treats a missing session just like a token the backend refused.
        if (!held) return std::unexpected(Error{errors::unauthorized, "", true});
        return held->session;
    });
}

void clear_session(AppState& state) {
    // Memory goes first: from here on session_token finds nothing, even while the file is still
    // being removed.
    state.session.set(std::nullopt);
    delete_session_file(state.data_dir);
}

std::filesystem::path current_instance_dir(AppState& state) {
    // One snapshot supplies both the game folder and the pack, so a settings change in between
    // cannot mix old and new values.
    Settings settings = settings_snapshot(state);
    return instance_dir(game_dir_of(settings, state.data_dir), settings.pack);
}

}  // namespace hml::core
