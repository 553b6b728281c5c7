/*
 * Asks the backend for the game servers' status and for its configuration, each with a context
 * taken from the state at the call.
 */
#include "backend/status_config.hpp"

#include "backend/api_client.hpp"

namespace hml::backend {

std::vector<ServerStatus> server_status(core::AppState& state) {
    auto context = core::api_context(state);
    auto reply = api_exchange(context, {.method = "GET", .url = context.base_url + "/v1/status"});
    // An exchange can succeed with an error status, so the status is tested before the body is
    // parsed. The caller cannot tell a failure from a backend without servers.
    if (!reply || reply->status < 200 || reply->status > 299) return {};
    auto list = support::read_json_text<std::vector<ServerStatus>>(reply->body);
    if (!list) return {};
    return std::move(*list);
}

core::Result<BackendConfig> backend_config(core::AppState& state) { return fetch_config(core::api_context(state)); }

}  // namespace hml::backend
