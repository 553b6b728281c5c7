// Where a pack file may go and where it may come from: the guards every manifest entry passes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hml::install {

// "options.txt" and "servers.dat" at the top of the instance, in any ASCII case: the player's own once they exist.
bool is_user_file(std::string_view path);

// A first component "saves", "assets", "versions" or "libraries" in any ASCII case, a user file spelled otherwise
// than "options.txt" or "servers.dat", the install state file itself in any ASCII case, or anything safe_join
// refuses.
bool pack_path_refused(std::string_view path);
// Anything but "/v1/files/..." without "..".
bool pack_url_refused(std::string_view url);

// The local file for a manifest path, or none when pack_path_refused.
std::optional<std::filesystem::path> pack_file_path(const std::filesystem::path& instance_dir, std::string_view path);

// The base address without its trailing "/" characters followed by `url`, or none when pack_url_refused.
std::optional<std::string> pack_file_url(std::string_view backend_url, std::string_view url);

// The same list, in order, without the user files.
std::vector<std::string> without_user_files(const std::vector<std::string>& paths);

}  // namespace hml::install
