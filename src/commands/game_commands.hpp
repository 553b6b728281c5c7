// The game's commands: launch, stop, and which Java a launch would use.
#pragma once

#include <nlohmann/json.hpp>

#include "core/app_state.hpp"

namespace hml::shell {
class AppHandle;
}

namespace hml::commands {

core::Result<void> play(const shell::AppHandle& app, core::AppState& state, bool repair);
// Fires the running game's stop channel, if one is stored; never fails.
void stop_game(core::AppState& state);
core::Result<nlohmann::ordered_json> java_info(core::AppState& state);

}  // namespace hml::commands
