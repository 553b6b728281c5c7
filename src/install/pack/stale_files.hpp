// Finding and removing pack files that the manifest no longer lists, never through a symbolic link other than the
// instance's own "mods" folder.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "install/pack/kept_files.hpp"

namespace hml::install {

// Relative paths ("mods/...") of every regular file under the instance's "mods" (which may itself be a link),
// depth first; symbolic links below it are neither followed nor listed, and what cannot be listed is skipped.
std::vector<std::string> files_under_mods(const std::filesystem::path& instance_dir);

// Removes `relative` (components joined by "/") below `dir`: every folder on the way is opened without following
// a symbolic link, save a first component "mods", and the last component is unlinked, so a link is removed, never
// its target. A directory, a missing file or any other failure is ignored.
void remove_below(const std::filesystem::path& dir, std::string_view relative);
// The same for an empty folder; one that holds anything is left.
void remove_empty_folder_below(const std::filesystem::path& dir, std::string_view relative);

// The candidates, in order, that are not a kept path, a ".part" file, a path the guard refuses, or a name that may
// still reach a kept file (KeptFiles).
std::vector<std::string> stale_files(const std::filesystem::path& instance_dir,
                                     const std::vector<std::string>& candidates,
                                     const std::unordered_set<std::string>& kept,
                                     const PackDrive& drive = real_pack_drive());

// Removes each of the stale_files, in order. Failures are ignored.
void remove_stale_files(const std::filesystem::path& instance_dir, const std::vector<std::string>& candidates,
                        const std::unordered_set<std::string>& kept, const PackDrive& drive = real_pack_drive());

}  // namespace hml::install
