// Reading one picture file for the hml scheme without leaving its folder.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace hml::page {

// Large enough for any screenshot or wallpaper; the file is held in memory while it is sent.
inline constexpr std::size_t image_size_limit = 64u << 20;

// The whole file, or none when it is missing, not a regular file, a symbolic link, larger than
// `limit` or unreadable. The folder may be reached through links; the file itself is opened as one
// name inside it without following a link.
std::optional<std::string> read_image_file(const std::filesystem::path& folder, const std::string& name,
                                           std::size_t limit = image_size_limit);

}  // namespace hml::page
