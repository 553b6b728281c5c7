/*
 * Finds the user's home directory, shortens paths below it for display, and tests whether a pack's
 * state file exists. Shortening compares whole path components, so the paths are split first. The
 * one-argument display_path looks the home up anew on each call and passes it to the other.
 */
#include "backend/pack_location.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "support/utf8.hpp"

namespace hml::backend {
namespace {

std::vector<std::string> components(const std::filesystem::path& path) {
    std::vector<std::string> parts;
    for (const auto& part : path) {
        if (!part.empty()) parts.push_back(part.string());  // a trailing "/" gives an empty one
    }
    return parts;
}

}  // namespace

std::optional<std::filesystem::path> home_dir() {
    if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home);
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system states no size, hence the fixed fallback.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // pw_dir points into the buffer, so the path must be built from it before this function
    // returns.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        *found->pw_dir) {
        return std::filesystem::path(found->pw_dir);
    }
    return std::nullopt;
}

std::string display_path(const std::filesystem::path& path, const std::optional<std::filesystem::path>& home) {
    if (home && home->is_absolute() && path.is_absolute()) {
        auto inner = components(path);
        auto outer = components(*home);
        // With home /home/ann, /home/ann/packs/x compares 3 components and gives "~/packs/x",
        // while /home/anna differs in the third and is shown in full. The size test comes first
        // because std::equal would otherwise read past the end of a shorter path.
        if (outer.size() <= inner.size() && std::equal(outer.begin(), outer.end(), inner.begin())) {
            std::string shown = "~/";
            for (std::size_t i = outer.size(); i < inner.size(); ++i) {
                if (i > outer.size()) shown += '/';
                shown += inner[i];
            }
            return support::utf8_lossy(shown);
        }
    }
    return support::utf8_lossy(path.string());
}

std::string display_path(const std::filesystem::path& path) { return display_path(path, home_dir()); }

bool pack_installed(const std::filesystem::path& instance) {
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link counts as installed too. The left
    // operand fills ec before the right one reads it.
    return std::filesystem::exists(std::filesystem::symlink_status(instance / ".hm-launcher.json", ec)) && !ec;
}

}  // namespace hml::backend
