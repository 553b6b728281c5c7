// Where a pack lives on disk, as the player is shown it, and whether it is installed there.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace hml::backend {

// HOME when it is set and not empty, else the user database's entry for the current user.
std::optional<std::filesystem::path> home_dir();

// "~/" and the rest when `path` lies under `home` (whole components; home itself gives "~/"), else the path;
// bytes that are not UTF-8 show as U+FFFD.
std::string display_path(const std::filesystem::path& path, const std::optional<std::filesystem::path>& home);
std::string display_path(const std::filesystem::path& path);  // with home_dir()

// The instance directory holds the install state file (any kind of entry; unreadable counts as absent).
bool pack_installed(const std::filesystem::path& instance);

}  // namespace hml::backend
