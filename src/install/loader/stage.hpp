// The loader stage: the NeoForge version of the manifest installed by its own installer, then its libraries.
#pragma once

#include <string_view>

#include "core/error.hpp"
#include "install/job/install_job.hpp"
#include "install/loader/installer.hpp"
#include "install/vanilla/version_json.hpp"

namespace hml::install {

// Runs the installer unless the version counts as installed (its marker, or the game directory's install state
// naming it, and its version file present) and no repair was asked; then reads the loader's version file (the
// marker is written after an installer run only once it reads and everything under the loader's version folder and
// the libraries is on the drive; one that counts as installed but does not read is installed again) and fetches its
// missing libraries. An old marker is removed before the installer runs. A sync that fails removes the file it
// could not sync and the loader's version file, so that the next run installs again.
core::Result<VersionJson> ensure_neoforge(const InstallJob& job, std::string_view version, std::string_view java,
                                          bool repair);

}  // namespace hml::install
