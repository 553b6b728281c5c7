// Where version data lives under the game directory, and the guards for names that come from outside.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace hml::install {

// game_dir/versions/<id>
std::filesystem::path version_dir(const std::filesystem::path& game_dir, std::string_view id);
// game_dir/versions/<id>/<id>.jar
std::filesystem::path client_jar_path(const std::filesystem::path& game_dir, std::string_view id);

// 1 to 64 bytes of ASCII letters, digits, "+", "-", "." and "_", not beginning with ".".
bool valid_version_id(std::string_view text);

// The base followed by the "/"-separated components of `relative`; none for an empty path, a NUL, ":" or "\"
// anywhere, or a component that is empty, "." or "..".
std::optional<std::filesystem::path> safe_join(const std::filesystem::path& base, std::string_view relative);

}  // namespace hml::install
