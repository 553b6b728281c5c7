// Removing what a previous self-update left next to the program.
#pragma once

#include <filesystem>

namespace hml::update {

// Removes "<exe>.old" and "WebView2Loader.dll.old" beside the running program; every failure is ignored.
void clean_update_leftovers();
void clean_update_leftovers_at(const std::filesystem::path& exe);

}  // namespace hml::update
