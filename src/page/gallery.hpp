// The newest pictures of the selected pack, as ids "<source>/<file name>" for the hml scheme.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace hml::page {

inline constexpr std::size_t gallery_limit = 8;

// Wallpapers first, then screenshots, each newest first; at most `gallery_limit` ids. Never fails:
// a folder that cannot be listed adds nothing, an entry that cannot be read is skipped.
std::vector<std::string> gallery_ids(const std::filesystem::path& instance_dir);

}  // namespace hml::page
