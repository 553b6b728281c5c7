// The self-update's commands.
#pragma once

#include <nlohmann/json.hpp>

#include "core/app_state.hpp"

namespace hml::shell {
class AppHandle;
}

namespace hml::commands {

core::Result<nlohmann::ordered_json> check_update(core::AppState& state);
// On success the process restarts and the call is never answered.
core::Result<void> apply_update(const shell::AppHandle& app, core::AppState& state);

}  // namespace hml::commands
