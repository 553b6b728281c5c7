#include "commands/game_commands.hpp"

#include "commands/unavailable.hpp"

namespace hml::commands {

// Placeholder until the install pipeline lands.
core::Result<void> play(const shell::AppHandle&, core::AppState&, bool) { return std::unexpected(unavailable("play")); }

void stop_game(core::AppState& state) {
    if (auto stop = state.game_stop.take()) std::move(*stop).fire();
}

// Placeholder until the Java runtime lookup lands.
core::Result<nlohmann::ordered_json> java_info(core::AppState&) { return std::unexpected(unavailable("java_info")); }

}  // namespace hml::commands
