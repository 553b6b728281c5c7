// The page's own native services: start-up information, the gallery, opening folders.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "core/app_state.hpp"

namespace hml::commands {

nlohmann::ordered_json startup(core::AppState& state);  // StartupInfo; never fails
nlohmann::ordered_json gallery(core::AppState& state);  // at most 8 picture ids; never fails
core::Result<void> open_folder(core::AppState& state, std::string which);

}  // namespace hml::commands
