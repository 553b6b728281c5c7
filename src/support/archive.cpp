/*
 * Holds the libarchive code that is not inline in the header.
 */
#include "support/archive.hpp"

#include <archive_entry.h>

namespace hml::support {

void ArchiveEntryFree::operator()(archive_entry* e) const { archive_entry_free(e); }

// A null handle or an empty message yields the fallback.
std::string archive_error_text(archive* a) {
    const char* text = a ? archive_error_string(a) : nullptr;
    return text && *text ? text : "archive error";
}

}  // namespace hml::support
