// The loader's client jar: the vanilla client jar under the loader's version folder, linked rather than copied.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/error.hpp"

namespace hml::install {

// The size recorded in the path's metadata, following links; none when it cannot be read.
std::optional<std::uint64_t> file_size(const std::filesystem::path& path);

// Makes versions/<loader id>/<loader id>.jar the vanilla client jar: a hard link, else a copy that lands whole or
// not at all. A jar of the vanilla jar's size is kept, except under `repair` when it is not the vanilla jar's own
// file (repair may have replaced that one). Gives the loader jar's path.
core::Result<std::filesystem::path> link_loader_jar(const std::filesystem::path& game_dir, std::string_view vanilla_id,
                                                    std::string_view loader_id, bool repair);

}  // namespace hml::install
