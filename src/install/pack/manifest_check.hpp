// The rules every file entry of a pack manifest must pass, checked once when the manifest arrives and again by the
// pack stage's plan: one function, so the two cannot drift apart.
#pragma once

#include <vector>

#include "backend/records.hpp"
#include "core/error.hpp"

namespace hml::install {

// Fails with "bad_manifest": "refused path <path>" for the first entry whose path or address the guards refuse.
core::Result<void> check_pack_files(const std::vector<backend::FileEntry>& files);

}  // namespace hml::install
