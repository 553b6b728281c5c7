#include "install/pack/paths.hpp"

#include <algorithm>
#include <array>

#include "install/pack/install_state.hpp"
#include "install/vanilla/paths.hpp"

namespace hml::install {
namespace {

// Folders the game and the shared install own; a pack must never write or remove there.
constexpr std::array<std::string_view, 4> refused_first = {"saves", "assets", "versions", "libraries"};

}  // namespace

bool is_user_file(std::string_view path) { return path == "options.txt" || path == "servers.dat"; }

bool pack_path_refused(std::string_view path) {
    std::string_view first = path.substr(0, path.find('/'));
    if (std::ranges::find(refused_first, first) != refused_first.end()) return true;
    return path == install_state_name || !safe_join({}, path);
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
