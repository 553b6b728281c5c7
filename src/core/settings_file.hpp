// settings.json in the data directory, and where a pack's instance lives.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/error.hpp"
#include "core/settings.hpp"

namespace hml::core {

// Never fails: a missing, unreadable or invalid file gives the defaults. Always normalised; writes nothing.
Settings load_settings(const std::filesystem::path& data_dir);

// Replaces settings.json whole with `settings` as given (callers normalise), in the pretty form.
Result<void> write_settings_file(const Settings& settings, const std::filesystem::path& data_dir);

// The game directory itself for the pack "" or "default", else "instances/<pack>" under it.
std::filesystem::path instance_dir(const std::filesystem::path& game_dir, std::string_view pack);

}  // namespace hml::core
