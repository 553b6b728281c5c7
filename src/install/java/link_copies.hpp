// A runtime's links on a drive that cannot hold them (exFAT, FAT): each becomes a copy of the file it names.
#pragma once

#include <filesystem>

#include "core/error.hpp"
#include "install/java/archive_links.hpp"

namespace hml::install {

// True for what a drive that holds no links at all answers when asked for one (kernel exFAT and vfat: EPERM; FUSE
// drivers: ENOSYS or EOPNOTSUPP), as against a failure of that one link.
bool drive_holds_no_links(int error);

// Copies the regular file `source` to `target`, a name nothing holds yet. The copy has the source's permission bits
// from its creation on and is given no mode after it, which such a drive might refuse. False when something holds
// the name already (two spellings of one name, on a drive that ignores case).
core::Result<bool> copy_to_new_name(const std::filesystem::path& source, const std::filesystem::path& target);

// Puts in the place of every refused link under `home` a copy of the regular file it names, once all entries are in:
// the link is walked through the others (so chains and links to later entries resolve) and judged against `home` as
// a link on disk is. One that leaves it, loops, dangles or names a folder is dropped, and so is one whose name a
// later entry took. Links outside `home` are left to go with the staging folder.
core::Result<void> copy_refused_links(const std::filesystem::path& home, const RefusedLinks& refused);

}  // namespace hml::install
