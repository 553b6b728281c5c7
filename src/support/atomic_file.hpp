// Replacing a file whole: write "<name>.tmp" beside it, flush it to disk, rename it over the target.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>

#include "support/error.hpp"

namespace hml::support {

struct AtomicWrite {
    // Permission bits the file has from its first byte on, whatever the umask or an old temporary file had;
    // none: a new file gets 0666 less the umask.
    std::optional<mode_t> mode;
};

// Creates the missing parent directories (0777 less the umask), then writes `bytes` to the target's name plus
// ".tmp", flushes it and renames it over the target. Writers in this process take turns, so two of them never
// share the temporary file. A failure leaves the target as it was (the temporary file may stay behind).
Result<void> write_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                                     AtomicWrite options = {});

}  // namespace hml::support
