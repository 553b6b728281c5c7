// Making what a self-update wrote survive a power cut: a file's bytes and mode, a folder's names.
#pragma once

#include <filesystem>

#include "support/error.hpp"

namespace hml::update {

// Syncs the file whole: its bytes and its mode, since a program whose execute bits are lost cannot run either.
// Errors are "io".
support::Result<void> sync_file(const std::filesystem::path& file);

// Syncs the folder itself, so the renames and removals made in it so far survive. Errors are "io".
support::Result<void> sync_folder(const std::filesystem::path& folder);

}  // namespace hml::update
