// The game's Java command line, built from the two version files, the settings and the player's identity.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "install/launch/placeholders.hpp"
#include "install/launch/types.hpp"
#include "install/vanilla/version_json.hpp"

namespace hml::install {

// Appends the arguments of `list` that their rules allow, each with its placeholders substituted.
void expand_arguments(const std::vector<Arg>& list, const PlaceholderTable& table, std::vector<std::string>& out);

// Creates the natives folder under the loader's version folder, checks every library on the class path, and
// puts together: heap and collector flags, the player's JVM arguments, the versions' JVM arguments, the main
// class, the versions' game arguments. The command line carries a dummy access token, never the game token.
core::Result<LaunchCommand> build_launch_command(std::filesystem::path java, const std::filesystem::path& game_dir,
                                                 const VersionJson& vanilla, const VersionJson& loader,
                                                 const std::filesystem::path& client_jar,
                                                 const LaunchIdentity& identity, const LaunchOptions& options);

}  // namespace hml::install
