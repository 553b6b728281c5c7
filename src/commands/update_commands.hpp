// The self-update's commands.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>

#include "commands/table.hpp"
#include "core/app_state.hpp"
#include "update/apply_update.hpp"

namespace hml::shell {
class AppHandle;
}

namespace hml::commands {

core::Result<nlohmann::ordered_json> check_update(core::AppState& state);
// On success the new program runs and this process ends: the call is never answered.
core::Result<NoAnswer> apply_update(const shell::AppHandle& app, core::AppState& state);

// What `apply_update` gives the update: the real program, environment, events and restart. Tests put their own
// in its place; an empty one brings back the real.
using UpdateHostSource = std::function<update::UpdateHost(const shell::AppHandle&)>;
void set_update_host_source(UpdateHostSource source);

}  // namespace hml::commands
