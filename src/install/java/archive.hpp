// Unpacking a downloaded Java runtime (a gzip-compressed tar) into its final folder.
#pragma once

#include <filesystem>

#include "core/error.hpp"

namespace hml::install {

// Clears `staging` and `final_dir`, unpacks the archive into `staging`, finds the runtime home under its first
// top folder (the plain layout or the macOS bundle's "Contents/Home") and moves that home to `final_dir`.
// Nothing lands outside `staging`: entries named absolutely or with "..", hard links to outside targets and
// symbolic links that point out are skipped, and so are links in the home that point out of it (they would
// point beside `final_dir`); setuid and setgid bits are dropped. On a drive that cannot hold links (exFAT, FAT), each
// link the archive has, judged the same way, lands as a copy of the file it names. Blocking.
core::Result<void> unpack_runtime(const std::filesystem::path& archive, const std::filesystem::path& staging,
                                  const std::filesystem::path& final_dir);

}  // namespace hml::install
