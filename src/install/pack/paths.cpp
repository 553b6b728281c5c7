#include "install/pack/paths.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <string>

#include "install/pack/install_state.hpp"
#include "install/vanilla/paths.hpp"
#include "support/ascii_case.hpp"

namespace hml::install {
namespace {

// Folders the game and the shared install own; a pack must never write or remove there. Compared by ASCII case:
// on a drive that ignores case "Saves" is the player's "saves", and the outcome must not depend on the drive.
constexpr std::array<std::string_view, 4> refused_first = {"saves", "assets", "versions", "libraries"};
constexpr std::array<std::string_view, 2> user_files = {"options.txt", "servers.dat"};

bool any_equal_by_case(std::span<const std::string_view> names, std::string_view name) {
    return std::ranges::any_of(names, [&](std::string_view known) { return support::iequals_ascii(known, name); });
}

}  // namespace

bool is_user_file(std::string_view path) { return any_equal_by_case(user_files, path); }

bool pack_path_refused(std::string_view path) {
    if (any_equal_by_case(refused_first, path.substr(0, path.find('/')))) return true;
    // Another spelling of a player's file is that very file where case is ignored, yet not one where it is kept.
    if (is_user_file(path) && std::ranges::find(user_files, path) == user_files.end()) return true;
    // The launcher's own record too: a pack file under any spelling of its name would replace it, and one under the
    // name the record is written through first would be cut and renamed away at each change of the record.
    const bool record = support::iequals_ascii(path, install_state_name) ||
                        support::iequals_ascii(path, std::string(install_state_name) + ".tmp");
    return record || !safe_join({}, path);
}

bool pack_url_refused(std::string_view url) {
    return !url.starts_with("/v1/files/") || url.find("..") != std::string_view::npos;
}

std::optional<std::filesystem::path> pack_file_path(const std::filesystem::path& instance_dir, std::string_view path) {
    if (pack_path_refused(path)) return std::nullopt;
    return safe_join(instance_dir, path);
}

std::optional<std::string> pack_file_url(std::string_view backend_url, std::string_view url) {
    if (pack_url_refused(url)) return std::nullopt;
    while (backend_url.ends_with('/')) backend_url.remove_suffix(1);
    std::string address(backend_url);
    address += url;
    return address;
}

std::vector<std::string> without_user_files(const std::vector<std::string>& paths) {
    std::vector<std::string> kept;
    kept.reserve(paths.size());
    for (const auto& path : paths) {
        if (!is_user_file(path)) kept.push_back(path);
    }
    return kept;
}

}  // namespace hml::install
