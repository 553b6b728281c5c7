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

// Makes the new file 0755 and syncs it, keeps the present target as "<target>.old" and moves the new file onto the
// target: the target's name never takes bytes a power cut could still lose, and where the drive takes hard links it
// is never missing either. On failure nothing of this target has changed; a new file whose sync failed is removed.
// Errors are "io".
core::Result<SwappedFile> swap_in_file(const std::filesystem::path& new_file, const std::filesystem::path& target);

// Puts back what a swap replaced, the target never missing on the way: the new file returns to its ".new" name
// for a later attempt. A target whose ".old" has gone meanwhile keeps the new file, and that is an error ("io"),
// as is any other way the previous file could not be put back.
core::Result<void> undo_swap(const SwappedFile& swapped);
// Last first, every one tried even after a failure; then the folders are synced so the way back survives a power
// cut too. The first failure is the error.
core::Result<void> undo_swaps(const std::vector<SwappedFile>& swapped);

// Swaps every pair in order, then syncs the folders, so once it succeeds every target's name lasts. When a swap or
// the sync fails, the ones before are undone, last first, before the error; a failed undo is added to its message.
core::Result<std::vector<SwappedFile>> swap_all(const std::vector<SwapPair>& pairs);

}  // namespace hml::update
