// The folders the page can open in the file manager.
#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "page/desktop_opener.hpp"

namespace hml::page {

// "screenshots": the instance's screenshots; "logs": the data directory's logs; anything else: the instance.
std::filesystem::path folder_for(std::string_view which, const std::filesystem::path& instance_dir,
                                 const std::filesystem::path& data_dir);

// Creates the folder with its parents, then opens it with the first opener that succeeds.
core::Result<void> create_and_open(const std::filesystem::path& folder, const std::vector<OpenerCandidate>& openers,
                                   std::chrono::milliseconds limit = opener_wait_limit);

}  // namespace hml::page
