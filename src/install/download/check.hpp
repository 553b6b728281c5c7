// Whether a file on disk already is what an item asks for, and where its partial file lies.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "install/download/file.hpp"

namespace hml::install {

// A regular file of the right size; with `check_digest` also of the right digest, else its data is not read.
// Never fails. Without a known size an empty file is not current: the launcher fetches no empty file of unknown
// size.
bool file_is_current(const DownloadItem& item, bool check_digest);
// True without a digest (the file is not read); false when the file cannot be read.
bool file_matches_digest(const std::optional<Digest>& digest, const std::filesystem::path& path);
// Same length as `expected` and equal ignoring ASCII case.
bool digest_text_matches(std::string_view actual_lower_hex, std::string_view expected);
std::expected<std::string, std::error_code> sha1_file_hex(const std::filesystem::path& path);
std::expected<std::string, std::error_code> sha256_file_hex(const std::filesystem::path& path);

// "x.jar" -> "x.jar.part" beside it.
std::filesystem::path part_path(const std::filesystem::path& target);

}  // namespace hml::install
