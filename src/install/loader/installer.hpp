// The NeoForge installer: fetched from the release repository, checked against its published SHA-256 and run
// against the game directory, its output shown as progress.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "install/job/install_job.hpp"

namespace hml::install {

std::string loader_id(std::string_view version);  // "neoforge-<v>"
// versions/neoforge-<v>/neoforge-<v>.json, written by the installer.
std::filesystem::path loader_version_file(const std::filesystem::path& game_dir, std::string_view version);
// That file exists (a failed test counts as no).
bool neoforge_installed(const std::filesystem::path& game_dir, std::string_view version);

// Fetches the installer, writes launcher_profiles.json when missing or unusable and runs
// `java [proxy options] -jar <installer> --install-client <game dir>` in the cache folder, killed past the job's
// time-out; its output and errors go to the installer's log as well.
core::Result<void> run_neoforge_installer(const InstallJob& job, std::string_view version, std::string_view java);

// The installer jar in `cache_dir`, downloaded or re-verified.
core::Result<std::filesystem::path> download_installer(const InstallJob& job, const std::filesystem::path& cache_dir,
                                                       std::string_view version);

// The digest file's text trimmed; "bad_data" unless it is 64 hexadecimal digits.
core::Result<std::string> installer_digest(std::string_view body);

// {"profiles":{}} in game_dir/launcher_profiles.json, written whole, unless the file there reads as a JSON object.
core::Result<void> ensure_launcher_profiles(const std::filesystem::path& game_dir);

}  // namespace hml::install
