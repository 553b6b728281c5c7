// The game's class path: the loader's libraries, then the vanilla ones, each once, then the client jar.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "install/vanilla/version_json.hpp"

namespace hml::install {

// Libraries refused by their rules are left out; the first library of a key wins, so the loader's copy shadows
// the vanilla one. Every library kept must be a regular file under `libraries_dir` ("install_incomplete" with
// its name otherwise); a name that gives no safe path is "bad_data". The client jar is appended untested.
core::Result<std::vector<std::string>> build_class_path(const std::filesystem::path& libraries_dir,
                                                        const VersionJson& loader, const VersionJson& vanilla,
                                                        const std::filesystem::path& client_jar);

}  // namespace hml::install
