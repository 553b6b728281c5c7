// The install pipeline: makes the game installation current for one pack manifest, stage after stage.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "backend/records.hpp"
#include "core/error.hpp"
#include "install/install_job.hpp"
#include "install/version_json.hpp"

namespace hml::install {

struct InstallResult {
    VersionJson vanilla_version;
    VersionJson loader_version;
    std::string java;                  // the Java executable chosen by the Java stage
    std::filesystem::path client_jar;  // versions/<loader id>/<loader id>.jar: a link or copy of the vanilla jar
};

// Java, Minecraft version, libraries, assets, loader, loader jar link, pack files; the first error ends the run.
// With `repair` every file list re-verifies digests and the loader installer runs again. Blocking: run it from
// a task while `busy` is held.
core::Result<InstallResult> install_game(const InstallJob& job, const backend::Manifest& manifest, bool repair);

// The manifest's checks before anything touches the disk.
core::Result<void> check_manifest(const backend::Manifest& manifest);

// The size recorded in the path's metadata, following links; none when it cannot be read.
std::optional<std::uint64_t> file_size(const std::filesystem::path& path);

// Makes versions/<loader id>/<loader id>.jar the vanilla client jar: a hard link, else a copy. A jar of the
// vanilla jar's size is kept, except under `repair` when it is not the vanilla jar's own file (repair may have
// replaced that one). Gives the loader jar's path.
core::Result<std::filesystem::path> link_loader_jar(const std::filesystem::path& game_dir, std::string_view vanilla_id,
                                                    std::string_view loader_id, bool repair);

}  // namespace hml::install
