// Starting the real hm-launcher for whole-program tests, with every per-user folder inside one temp home.
#pragma once

#include <expected>
#include <string>

#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

namespace hml::test {

// HOME, the XDG folders and HML_DATA_DIR ("<home>/launcher") all point into `home`.
std::expected<ChildProcess, std::string> start_launcher_in(const TempDir& home);

}  // namespace hml::test
