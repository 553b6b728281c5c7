/*
 * Connects the page's game commands to the launch steps, the stored stop channel and the Java
 * lookup.
 */
#include "commands/game_commands.hpp"

#include "commands/play_steps.hpp"
#include "install/install_game.hpp"
#include "install/java/runtime.hpp"

namespace hml::commands {

core::Result<void> play(const shell::AppHandle& app, core::AppState& state, bool repair) {
    return play_with(state, repair, play_shell(app), install::install_game);
}

void stop_game(core::AppState& state) {
    // Firing wakes the watcher's wait on the stop descriptor; the watcher, not this call, then
    // kills and reaps the game.
    if (auto stop = state.game_stop.take()) std::move(*stop).fire();
}

// Never rejects: no usable Java answers null.
core::Result<nlohmann::ordered_json> java_info(core::AppState& state) {
    auto found = install::find_java_info(state.data_dir, core::settings_snapshot(state).java_path);
    return found ? support::write_json(*found) : nlohmann::ordered_json(nullptr);
}

}  // namespace hml::commands
