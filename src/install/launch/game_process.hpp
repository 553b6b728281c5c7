// Starting the game: its own log file, the instance folder as working folder, the token in its environment only.
#pragma once

#include <filesystem>

#include "core/error.hpp"
#include "install/launch/environment.hpp"
#include "install/launch/types.hpp"
#include "support/process.hpp"

namespace hml::install {

// Starts `command` with stdout and stderr into `log_file` (created or truncated), stdin from the null device and
// `env` as its whole environment. The child is not killed when its owner is dropped: the game outlives the
// launcher. "io" for the log file, "launch_failed" when the process cannot be started.
core::Result<support::Child> spawn_game_with(const LaunchCommand& command, Environment env,
                                             const std::filesystem::path& log_file);

// spawn_game_with the launcher's own environment passed through game_environment.
core::Result<support::Child> spawn_game(const LaunchCommand& command, const LaunchIdentity& identity,
                                        const std::filesystem::path& log_file);

}  // namespace hml::install
