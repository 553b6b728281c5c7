/*
 * Moves the settings record between memory and its file in the data directory, and maps a pack to
 * its directory. Reading goes from bytes to parsed record to normalised record, and a failure at
 * either of the first two steps falls back to the defaults.
 */
#include "core/settings_file.hpp"

#include "support/atomic_file.hpp"
#include "support/read_file.hpp"

namespace hml::core {

namespace {
constexpr const char* file_name = "settings.json";
}

Settings load_settings(const std::filesystem::path& data_dir) {
    auto bytes = support::read_whole_file(data_dir / file_name);
    // The defaults need normalising too, because default_settings() holds the bare host as its
    // backend address.
    if (!bytes) return normalize_settings(default_settings());
    auto settings = settings_from_text(*bytes);
    if (!settings) return normalize_settings(default_settings());
    return normalize_settings(std::move(*settings));
}

Result<void> write_settings_file(const Settings& settings, const std::filesystem::path& data_dir) {
    // The text is made before the file is touched, so a record that cannot be serialised leaves
    // the old file in place.
    auto text = settings_to_pretty(settings);
    if (!text) return std::unexpected(error_from_json(text.error()));
    return support::write_file_atomic(data_dir / file_name, *text);
}

std::filesystem::path instance_dir(const std::filesystem::path& game_dir, std::string_view pack) {
    if (pack.empty() || pack == "default") return game_dir;
    return game_dir / "instances" / pack;
}

}  // namespace hml::core
