// The loader stage: the NeoForge version of the manifest installed by its own installer, then its libraries.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "install/install_job.hpp"
#include "install/version_json.hpp"

namespace hml::install {

std::string loader_id(std::string_view version);  // "neoforge-<v>"

// versions/neoforge-<v>/neoforge-<v>.json exists (a failed test counts as no).
bool neoforge_installed(const std::filesystem::path& game_dir, std::string_view version);

// Runs the installer unless the version counts as installed (its marker, or the game directory's install state
// naming it, and its version file present) and no repair was asked; then reads the loader's version file and
// fetches its missing libraries.
core::Result<VersionJson> ensure_neoforge(const InstallJob& job, std::string_view version, std::string_view java,
                                          bool repair);

// Fetches the installer (checked against its published SHA-256), writes launcher_profiles.json when missing and
// runs `java -jar <installer> --install-client <game dir>` in the cache folder, its output shown as progress.
core::Result<void> run_neoforge_installer(const InstallJob& job, std::string_view version, std::string_view java);

// The installer jar in `cache_dir`, downloaded or re-verified.
core::Result<std::filesystem::path> download_installer(const InstallJob& job, const std::filesystem::path& cache_dir,
                                                       std::string_view version);

// The digest file's text trimmed; "bad_data" unless it is 64 hexadecimal digits.
core::Result<std::string> installer_digest(std::string_view body);

// {"profiles":{}} in game_dir/launcher_profiles.json unless a file is there already.
core::Result<void> ensure_launcher_profiles(const std::filesystem::path& game_dir);

}  // namespace hml::install
