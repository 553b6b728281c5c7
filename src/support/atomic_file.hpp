// Replacing a file whole: write "<name>.tmp" beside it, flush it to disk, rename it over the target, flush the
// folder.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>

#include "support/error.hpp"

namespace hml::support {

struct AtomicWrite {
    // Permission bits the file has from its first byte on, whatever the umask or an old temporary file had (on a
    // drive that keeps modes); none: a new file gets 0666 less the umask.
    std::optional<mode_t> mode;
    // A temporary file left by an earlier write is removed and made anew, never written into: it may be a hard
    // link to another file, or be held open by a reader from before its bits were narrowed.
    bool fresh_temporary = false;
};

// Creates the missing parent directories (0777 less the umask), then writes `bytes` to the target's name plus
// ".tmp", flushes it, renames it over the target and flushes the folder's entries. Writers take turns on the
// temporary file through an flock on it, which threads and other processes alike honour, so two of them never share
// it. A failure leaves the target as it was (the temporary file may stay behind).
Result<void> write_file_atomic(const std::filesystem::path& target, std::string_view bytes, AtomicWrite options = {});

// Copies the source's bytes over the target the same way, through a temporary file made anew. The copy gets 0666
// less the umask from its creation and no mode change after it, so a drive that keeps no modes, or refuses to
// change them, still takes it whole. A failure leaves the target as it was.
Result<void> copy_file_atomic(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace hml::support
