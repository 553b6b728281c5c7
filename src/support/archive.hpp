// Move-only owners of libarchive handles, so no path frees one by hand.
#pragma once

#include <archive.h>

#include <memory>
#include <string>

namespace hml::support {

struct ArchiveReadFree {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct ArchiveWriteFree {
    void operator()(archive* a) const { archive_write_free(a); }
};
struct ArchiveEntryFree {
    void operator()(archive_entry* e) const;
};

// archive_read_new / archive_write_new / archive_write_disk_new; null only when out of memory.
using ArchiveReader = std::unique_ptr<archive, ArchiveReadFree>;
using ArchiveWriter = std::unique_ptr<archive, ArchiveWriteFree>;  // also for archive_write_disk_new
using ArchiveEntry = std::unique_ptr<archive_entry, ArchiveEntryFree>;

// The library's text for the handle's last failure (never empty).
std::string archive_error_text(archive* a);

}  // namespace hml::support
