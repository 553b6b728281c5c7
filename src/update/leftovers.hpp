// Removing what a previous self-update left next to the program.
#pragma once

#include <filesystem>

namespace hml::update {

// At a start: removes "<exe>.old" and "WebView2Loader.dll.old" beside the running program, unless another copy
// holds the program folder's lock: its update's new program has not yet lasted the grace period, and the old file
// is its way back. Nothing is removed before the program file and the folder are synced; when the program file's
// sync fails, "<exe>.old" takes its name back. Every failure is ignored.
void clean_update_leftovers();
void clean_update_leftovers_at(const std::filesystem::path& exe);

// The same removal by the holder of the program folder's lock, once it no longer needs the old files.
void remove_update_leftovers_at(const std::filesystem::path& exe);

}  // namespace hml::update
