// The one application state every command receives, and its accessors.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/endpoints.hpp"
#include "core/error.hpp"
#include "core/guarded.hpp"
#include "core/session_store.hpp"
#include "core/settings.hpp"
#include "core/stop_channel.hpp"
#include "support/http_client.hpp"

namespace hml::core {

// A Google id token that the backend may take again together with a nick; good only at the address that answered.
struct PendingGoogleToken {
    std::string id_token;
    std::string backend;  // the backendUrl setting that POST /google went to

    bool operator==(const PendingGoogleToken&) const = default;
};

struct AppState {
    std::filesystem::path data_dir;       // fixed after construction
    Endpoints endpoints;                  // outside hosts; fixed after construction
    support::HttpClient api_client;       // backend calls
    support::HttpClient download_client;  // file downloads and the install pipeline's requests
    std::shared_ptr<std::atomic<bool>> busy = std::make_shared<std::atomic<bool>>(false);
    Guarded<Settings> settings;  // always normalised
    std::mutex settings_writer;  // held by every writer of settings.json from reading the record to the swap
    Guarded<std::optional<Session>> session;
    Guarded<std::optional<PendingGoogleToken>> pending_google_token;
    Guarded<std::optional<StopSender>> game_stop;  // the running game's stop channel
};

// What one backend call is given.
struct ApiContext {
    std::string base_url;  // backendUrl without its trailing "/" characters
    support::HttpClient client;
};

// resolve_data_dir, then everything else from that directory, with the two clients built by their subsystems.
Result<std::shared_ptr<AppState>> new_app_state(support::HttpClient api_client, support::HttpClient download_client);
// The state for a known data directory: settings and session from its files, the given clients.
std::shared_ptr<AppState> new_app_state_in(std::filesystem::path data_dir, support::HttpClient api_client,
                                           support::HttpClient download_client);

ApiContext new_api_context(support::HttpClient client, std::string_view backend_url);
ApiContext api_context(AppState& state);
Settings settings_snapshot(AppState& state);
// The held session's token, or {"unauthorized", "", backend true} when none is held.
Result<std::string> session_token(AppState& state);
// Forgets the held session, then removes session.json.
void clear_session(AppState& state);
// Clears the session first when `result` is the backend's "unauthorized"; returns `result` unchanged.
template <class T>
Result<T> clear_session_if_unauthorized(AppState& state, Result<T> result) {
    if (!result && result.error().backend && result.error().code == errors::unauthorized) clear_session(state);
    return result;
}
std::filesystem::path current_instance_dir(AppState& state);

}  // namespace hml::core
