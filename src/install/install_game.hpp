// The install pipeline: makes the game installation current for one pack manifest, stage after stage.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "backend/records.hpp"
#include "core/error.hpp"
#include "install/install_game_checks.hpp"
#include "install/job/install_job.hpp"
#include "install/loader/jar.hpp"
#include "install/vanilla/version_json.hpp"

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

}  // namespace hml::install
