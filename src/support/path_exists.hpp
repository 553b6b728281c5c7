// Whether a path exists, where a failed check counts as an answer.
#pragma once

#include <filesystem>

namespace hml::support {

// Whether the path exists; a test that fails counts as "does not exist".
inline bool try_exists(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec) && !ec;
}

}  // namespace hml::support
