/*
 * Builds paths under the game directory and checks outside names before they become part of one.
 * version_dir and client_jar_path use the id as given, so valid_version_id has to come first.
 */
#include "install/vanilla/paths.hpp"

#include <algorithm>
#include <string>

#include "support/ascii_case.hpp"

namespace hml::install {

std::filesystem::path version_dir(const std::filesystem::path& game_dir, std::string_view id) {
    return game_dir / "versions" / std::string(id);
}

std::filesystem::path client_jar_path(const std::filesystem::path& game_dir, std::string_view id) {
    return version_dir(game_dir, id) / (std::string(id) + ".jar");
}

bool valid_version_id(std::string_view text) {
    // Refusing a leading "." also rules out "." and ".."; with no "/" in the allowed set, an id
    // stays a single directory name.
    if (text.empty() || text.size() > 64 || text.front() == '.') return false;
    return std::ranges::all_of(
        text, [](char c) { return support::ascii_is_alnum(c) || c == '+' || c == '-' || c == '.' || c == '_'; });
}

std::optional<std::filesystem::path> safe_join(const std::filesystem::path& base, std::string_view relative) {
    // The explicit length 3 keeps the NUL in the search set; without it the view would end before
    // it.
    if (relative.empty() || relative.find_first_of(std::string_view(":\\\0", 3)) != std::string_view::npos) {
        return std::nullopt;
    }
    auto joined = base;
    for (;;) {
        auto at = relative.find('/');
        auto component = relative.substr(0, at);
        // A leading, doubled or trailing "/" shows up as an empty component, so "/a", "a//b" and
        // "a/" are all refused.
        if (component.empty() || component == "." || component == "..") return std::nullopt;
        joined /= std::string(component);
        if (at == std::string_view::npos) return joined;
        relative.remove_prefix(at + 1);
    }
}

}  // namespace hml::install
