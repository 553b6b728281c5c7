// Whether this copy of the program may replace its own file, and where that file is.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace hml::update {

// Set in the environment of a program started by a self-update; its presence, with any value, keeps that
// start from installing another update.
inline constexpr std::string_view updated_variable = "HML_UPDATED";

// The running program's canonical path, or nothing when this copy must not replace itself: started by a
// self-update, kept in the read-only /nix/store, or in a folder this user cannot write.
std::optional<std::filesystem::path> replaceable_exe_path();
// The same for a given program path and environment (a null-terminated list of "NAME=value").
std::optional<std::filesystem::path> replaceable_exe_path(const std::filesystem::path& program,
                                                          const char* const* environment);

// "/nix/store" itself or anything below it, compared by whole path components.
bool is_under_nix_store(const std::filesystem::path& path);

// Whether the environment holds `name`, whatever its value.
bool has_variable(const char* const* environment, std::string_view name);

}  // namespace hml::update
