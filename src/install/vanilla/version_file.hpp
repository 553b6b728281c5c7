// Reading a version file from the game directory.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/error.hpp"
#include "install/vanilla/version_json.hpp"

namespace hml::install {

// game_dir/versions/<id>/<id>.json as a VersionJson; "io" when it cannot be read, "bad_data" when it does not
// parse. Blocking: call it from a task, not from the main thread.
core::Result<VersionJson> load_version_json(const std::filesystem::path& game_dir, std::string_view id);

}  // namespace hml::install
