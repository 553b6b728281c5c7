/*
 * Maps a folder keyword to a path and opens a folder in the desktop's file manager. An unknown
 * keyword is no error but falls back to the instance folder.
 */
#include "page/folders.hpp"

#include <system_error>

namespace hml::page {

std::filesystem::path folder_for(std::string_view which, const std::filesystem::path& instance_dir,
                                 const std::filesystem::path& data_dir) {
    if (which == "screenshots") return instance_dir / "screenshots";
    if (which == "logs") return data_dir / "logs";
    return instance_dir;
}

// The folder is created first so that the opener has something to show. One that already exists is
// no error, while a failure here or in making the path absolute returns before any opener runs.
core::Result<void> create_and_open(const std::filesystem::path& folder, const std::vector<OpenerCandidate>& openers,
                                   std::chrono::milliseconds limit) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return std::unexpected(core::error_from_io(ec));
    // Absolute, so a relative game folder setting can never read as an option of the opener.
    const std::filesystem::path target = std::filesystem::absolute(folder, ec);
    if (ec) return std::unexpected(core::error_from_io(ec));
    return open_with_desktop(target.string(), openers, limit);
}

}  // namespace hml::page
