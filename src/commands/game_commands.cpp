#include "commands/game_commands.hpp"

#include "commands/unavailable.hpp"
#include "install/java_runtime.hpp"

namespace hml::commands {

// Placeholder until the install pipeline lands.
core::Result<void> play(const shell::AppHandle&, core::AppState&, bool) { return std::unexpected(unavailable("play")); }

void stop_game(core::AppState& state) {
    if (auto stop = state.game_stop.take()) std::move(*stop).fire();
}

// Never rejects: no usable Java answers null.
core::Result<nlohmann::ordered_json> java_info(core::AppState& state) {
    auto found = install::find_java_info(state.data_dir, core::settings_snapshot(state).java_path);
    return found ? support::write_json(*found) : nlohmann::ordered_json(nullptr);
}

}  // namespace hml::commands
