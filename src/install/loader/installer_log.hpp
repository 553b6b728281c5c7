// The installer's log, data_dir/logs/neoforge-installer.log, replaced at each run: what the installer wrote to its
// standard output and error, where the page's "details in the logs" sends the player after a failed install.
#pragma once

#include <filesystem>
#include <string_view>

#include "support/unique_fd.hpp"

namespace hml::install {

std::filesystem::path installer_log_file(const std::filesystem::path& data_dir);

// The log opened for writing and emptied; an invalid descriptor when it cannot be made, as the install can go on
// without it.
support::UniqueFd open_installer_log(const std::filesystem::path& data_dir);

// Appends the text and a line break; nothing without a log. A failed write (a full disk) is let pass.
void write_log_line(int fd, std::string_view text);

}  // namespace hml::install
