// The rules every file entry of a pack manifest must pass, checked once when the manifest arrives and again by the
// pack stage's plan: one function, so the two cannot drift apart.
#pragma once

#include <vector>

#include "backend/records.hpp"
#include "core/error.hpp"

namespace hml::install {

// Fails with "bad_manifest": "refused path <path>" for the first entry whose path or address the guards refuse,
// else "paths differ only in case: <a> and <b>" for the first two paths equal once folded by ASCII case: on a drive
// that ignores case both are one file, so the pack cannot be installed soundly everywhere. A path listed twice,
// byte for byte, passes.
core::Result<void> check_pack_files(const std::vector<backend::FileEntry>& files);

}  // namespace hml::install
