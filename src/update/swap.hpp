// Putting downloaded files in place of the program's files, all of them or none.
#pragma once

#include <filesystem>
#include <vector>

#include "core/error.hpp"

namespace hml::update {

struct SwapPair {
    std::filesystem::path new_file;  // "<target>.new", complete and verified
    std::filesystem::path target;
};

// What one swap did, so it can be undone.
struct SwappedFile {
    std::filesystem::path new_file;
    std::filesystem::path target;
    bool had_old = false;  // the previous target now lies at "<target>.old"
};

std::filesystem::path old_path(const std::filesystem::path& target);  // "<target>.old"

// Makes the new file 0755, keeps the present target as "<target>.old" and moves the new file onto the target.
// On failure nothing of this target has changed. Errors are "io".
core::Result<SwappedFile> swap_in_file(const std::filesystem::path& new_file, const std::filesystem::path& target);

// Puts back what a swap replaced, the target never missing on the way: the new file returns to its ".new" name
// for a later attempt. A target whose ".old" has gone meanwhile keeps the new file.
void undo_swap(const SwappedFile& swapped);
void undo_swaps(const std::vector<SwappedFile>& swapped);  // last first

// Swaps every pair in order; when one fails, the ones before it are undone, last first, before the error.
core::Result<std::vector<SwappedFile>> swap_all(const std::vector<SwapPair>& pairs);

}  // namespace hml::update
