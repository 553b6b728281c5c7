// The hml scheme: "hml://localhost/<percent-encoded gallery id>" answers the picture or 404.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "shell/shell.hpp"

namespace hml::page {

// The request path without its leading "/" characters, decoded; a raw "+" stays a plus sign.
std::string image_id_from_path(std::string_view path);

// "<source>/<file name>" to the file under the instance directory; none when the id breaks a rule.
std::optional<std::filesystem::path> resolve_image_path(const std::filesystem::path& instance_dir, std::string_view id);

// "image/png" for a ".png" extension in any letter case, else "image/jpeg".
std::string_view image_content_type(const std::filesystem::path& file);

// 200 with the file's bytes or 404 with an empty body; "Access-Control-Allow-Origin: *" on both.
shell::SchemeResponse image_response(const std::filesystem::path& instance_dir, std::string_view path);

shell::SchemeResponse not_found_response();

}  // namespace hml::page
