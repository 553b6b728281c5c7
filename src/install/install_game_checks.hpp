// What the pipeline checks in a manifest before it touches the disk.
#pragma once

#include "backend/records.hpp"
#include "core/error.hpp"

namespace hml::install {

// A game must be named, with a valid Minecraft and NeoForge version id, and every pack file must pass
// check_pack_files: a bad manifest costs no download of any stage.
core::Result<void> check_manifest(const backend::Manifest& manifest);

}  // namespace hml::install
