// What stands where a pack file must go: a file where the new version needs a folder, or a folder where it needs a
// file. The previous sync's leftovers there are cleared before the downloads, since neither the folder can be made
// nor the file renamed into place while they stand.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/error.hpp"

namespace hml::install {

// The files the stale removal would take, in order; asked for only when something is in the way.
using StaleList = std::function<std::vector<std::string>()>;

// For each of `paths` (manifest paths, relative to `instance_dir`): the first part on its way that is not a folder
// (a file, or a link to one), or a folder (not a link) where the file itself goes, is in the way. Each such file, and
// every file below each such folder, must be stale, or the sync fails with "bad_manifest": "not the pack's, in the way:
// <path>" naming the first that is not, before anything is removed. Then they are removed and those folders too. Failed
// removals are left to the download to report.
core::Result<void> clear_in_the_way(const std::filesystem::path& instance_dir, const std::vector<std::string>& paths,
                                    const StaleList& stale);

}  // namespace hml::install
