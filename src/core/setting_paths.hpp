// The paths the settings name, as the launcher uses them. Each is made absolute once, where it is read, against
// the launcher's own working folder: the children it starts run elsewhere and must be handed the same files.
#pragma once

#include <filesystem>
#include <string>

#include "core/settings.hpp"

namespace hml::core {

// `path` against the launcher's working folder; an absolute or empty one is given back as it is.
std::filesystem::path absolute_from_here(const std::filesystem::path& path);

// The gameDir setting made absolute, or "game" in the data directory when it is empty.
std::filesystem::path game_dir_of(const Settings& settings, const std::filesystem::path& data_dir);

// The javaPath setting made absolute. Empty stays empty, and a bare name stays a name for the PATH lookup.
std::filesystem::path java_program(const std::string& java_path);

}  // namespace hml::core
