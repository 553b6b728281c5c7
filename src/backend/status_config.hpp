// The game servers' status and what the backend offers; neither needs a sign-in.
#pragma once

#include <vector>

#include "backend/records.hpp"
#include "core/app_state.hpp"

namespace hml::backend {

// GET {base_url}/v1/status; every failure gives the empty list.
std::vector<ServerStatus> server_status(core::AppState& state);
// GET /config; a failure is the call's error.
core::Result<BackendConfig> backend_config(core::AppState& state);

}  // namespace hml::backend
