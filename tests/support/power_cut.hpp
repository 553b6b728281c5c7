// What a folder could hold after a power cut at any instant of a run recorded by a SyncJournal, on a drive as
// forgetful as the system allows: a file's bytes last only once the file was synced, and a change to the folder's
// names (a rename, a removal) only once the folder was synced; of the changes since its last sync, any may have
// landed and any not, each whole.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/sync_journal.hpp"

namespace hml::test {

using FolderNames = std::map<std::string, FileId>;  // each name in a folder and the file it names

FolderNames folder_names(const std::filesystem::path& folder);

struct CutImage {
    std::size_t steps_done = 0;  // the cut came after this many steps of the journal
    std::string last_step;       // that step, for a failure message
    FolderNames names;
    std::set<FileId> lasting;  // the files whose bytes survived

    bool holds(const std::string& name) const { return names.contains(name); }
    bool whole(const std::string& name) const;  // the name is there and its bytes survived
};

// Every image a cut could leave, from one before the first step to one after the last. `before`: the folder's names
// when the journal opened; `lasting`: the files whose bytes were already safe then.
std::vector<CutImage> cut_images(const std::filesystem::path& folder, const FolderNames& before,
                                 std::set<FileId> lasting, const std::vector<SyncStep>& steps);

}  // namespace hml::test
