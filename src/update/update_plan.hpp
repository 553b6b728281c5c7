// Which file of a release goes where, checked whole before anything is fetched.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "backend/records.hpp"
#include "core/error.hpp"

namespace hml::update {

struct PlannedFile {
    backend::FileEntry entry;
    std::string url;                 // the backend address followed by the entry's url
    std::filesystem::path dest;      // the running program itself for the program entry
    std::filesystem::path new_file;  // "<dest>.new", where the download lands
};

// The program entry is the one whose path holds no "."; it always lands on `exe`, whatever it is called.
bool is_program_entry(const backend::FileEntry& entry);
// A plain file name beside the program, fetched from the backend's launcher files.
bool is_acceptable_entry(const backend::FileEntry& entry);
std::filesystem::path new_path(const std::filesystem::path& dest);  // "<dest>.new"

// Every entry, in the release's order, with its address and destination. Refuses ("update_failed") a release
// without exactly one program, an entry that is not acceptable, and an entry whose files (its destination and
// the ".new", ".new.part" and ".old" beside it) would meet another entry's: "refused file {path}".
core::Result<std::vector<PlannedFile>> plan_update(const std::vector<backend::FileEntry>& files,
                                                   const std::filesystem::path& exe, std::string_view base_url);

}  // namespace hml::update
