/*
 * Loads a version file in two steps, reading then parsing, and turns either failure into a core
 * error. The id goes into the path unchecked, so the caller must have validated it.
 */
#include "install/vanilla/version_file.hpp"

#include <string>

#include "install/vanilla/paths.hpp"
#include "support/read_file.hpp"

namespace hml::install {

core::Result<VersionJson> load_version_json(const std::filesystem::path& game_dir, std::string_view id) {
    auto text = support::read_whole_file(version_dir(game_dir, id) / (std::string(id) + ".json"));
    if (!text) return std::unexpected(std::move(text.error()));
    auto version = support::read_json_text<VersionJson>(*text);
    if (!version) return std::unexpected(core::error_from_json(version.error()));
    return std::move(*version);
}

}  // namespace hml::install
