// Reading a whole file into memory.
#pragma once

#include <filesystem>
#include <string>

#include "support/error.hpp"

namespace hml::support {

// The file's bytes, or an "io" error (missing file, no permission, a directory in its place, a read error).
Result<std::string> read_whole_file(const std::filesystem::path& path);

}  // namespace hml::support
