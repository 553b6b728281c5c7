/*
 * Makes the game folder and Java settings independent of the working folder, by one shared helper
 * that falls back to the path as given when there is nothing to resolve it against.
 */
#include "core/setting_paths.hpp"

namespace hml::core {

std::filesystem::path absolute_from_here(const std::filesystem::path& path) {
    if (path.empty() || path.is_absolute()) return path;
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    return ec ? path : absolute;  // a working folder that is gone leaves nothing to anchor to
}

std::filesystem::path game_dir_of(const Settings& settings, const std::filesystem::path& data_dir) {
    if (settings.game_dir.empty()) return absolute_from_here(data_dir / "game");
    return absolute_from_here(settings.game_dir);
}

std::filesystem::path java_program(const std::string& java_path) {
    // "java" has no slash and is returned untouched, as is the empty string; "jre/bin/java" names
    // a file and is anchored.
    if (java_path.find('/') == std::string::npos) return java_path;
    return absolute_from_here(java_path);
}

}  // namespace hml::core
