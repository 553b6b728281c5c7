#include "install/java/archive.hpp"

#include <archive_entry.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>

#include "install/java/archive_links.hpp"
#include "install/java/link_copies.hpp"
#include "support/archive.hpp"
#include "support/drive_watch.hpp"
#include "support/durable.hpp"

namespace hml::install {

namespace fs = std::filesystem;

namespace {

core::Error archive_failure(archive* a) {
    return core::error_new_owned(core::errors::io, support::archive_error_text(a));
}

// An archive name as a clean relative path: refused when absolute, when any part is "..", or when empty.
// libarchive cannot check the archive's own names once they are placed under the staging folder, so this does.
std::optional<fs::path> inside_name(const char* name) {
    if (!name || !*name) return std::nullopt;
    fs::path given(name);
    if (given.has_root_name() || given.has_root_directory()) return std::nullopt;
    fs::path clean;
    for (const auto& part : given) {
        if (part == "..") return std::nullopt;
        if (part.empty() || part == ".") continue;
        clean /= part;
    }
    if (clean.empty()) return std::nullopt;
    return clean;
}

// Decides whether an entry may be written and rewrites its names to lie under the staging folder.
bool place_entry(archive_entry* entry, const fs::path& root, const RefusedLinks& refused) {
    auto name = inside_name(archive_entry_pathname(entry));
    if (!name || through_symlink(root, *name, refused)) return false;
    const auto type = archive_entry_filetype(entry);
    if (const char* hard = archive_entry_hardlink(entry)) {
        auto target = inside_name(hard);
        if (!target || !stays_inside(root, root / *target)) return false;
        std::error_code ec;
        if (!fs::is_regular_file(fs::symlink_status(root / *target, ec))) return false;
        archive_entry_set_hardlink(entry, (root / *target).c_str());
    } else if (type == AE_IFLNK) {
        const char* to = archive_entry_symlink(entry);
        if (!to || !link_stays_inside(root, root / name->parent_path(), to, ToRoot::outside, refused)) return false;
    } else if (type != AE_IFREG && type != AE_IFDIR) {
        return false;  // devices, pipes and sockets have no place in a runtime
    }
    archive_entry_set_pathname(entry, (root / *name).c_str());
    // Neither setuid/setgid nor write bits for others: no other local user may swap the player's Java.
    archive_entry_set_perm(entry,
                           archive_entry_perm(entry) & ~static_cast<mode_t>(S_ISUID | S_ISGID | S_IWGRP | S_IWOTH));
    return true;
}

core::Result<void> copy_data(archive* from, archive* to) {
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
        int r = archive_read_data_block(from, &block, &size, &offset);
        if (r == ARCHIVE_EOF) return {};
        if (r < ARCHIVE_WARN) return std::unexpected(archive_failure(from));
        if (archive_write_data_block(to, block, size, offset) < ARCHIVE_WARN)
            return std::unexpected(archive_failure(to));
    }
}

// Where the drive cannot hold links, a hard link is copied at once (its file is in already); the symbolic links are
// gathered in `refused`, to be copied once every entry is in.
core::Result<void> extract(const fs::path& archive_path, const fs::path& root, RefusedLinks& refused) {
    support::ArchiveReader reader(archive_read_new());
    support::ArchiveWriter writer(archive_write_disk_new());
    if (!reader || !writer) return std::unexpected(core::error_new(core::errors::io, "out of memory"));
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                     ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);
    if (archive_read_open_filename(reader.get(), archive_path.c_str(), 64 * 1024) != ARCHIVE_OK)
        return std::unexpected(archive_failure(reader.get()));
    archive_entry* entry = nullptr;
    int r;
    while ((r = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK || r == ARCHIVE_WARN) {
        if (!place_entry(entry, root, refused)) continue;  // its data is skipped by the next header read
        const fs::path placed = archive_entry_pathname(entry);
        // As where the links were made: a folder holding one is not empty, so no later non-folder takes its place.
        if (archive_entry_filetype(entry) != AE_IFDIR && holds_refused_link(refused, placed))
            return std::unexpected(core::error_from_errno(ENOTEMPTY));
        if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN) {
            if (!drive_holds_no_links(archive_errno(writer.get())))
                return std::unexpected(archive_failure(writer.get()));
            if (const char* hard = archive_entry_hardlink(entry)) {
                // Its file is in already: a copy of it stands in.
                if (auto copied = copy_to_new_name(hard, placed); !copied) return std::unexpected(copied.error());
            } else if (archive_entry_filetype(entry) == AE_IFLNK) {
                refused[placed] = archive_entry_symlink(entry);
            } else {
                return std::unexpected(archive_failure(writer.get()));
            }
            continue;
        }
        refused.erase(placed);  // a later entry of that name replaces the link, as on a drive that holds it
        if (archive_entry_size(entry) > 0) {
            if (auto copied = copy_data(reader.get(), writer.get()); !copied) return copied;
        }
        if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN)
            return std::unexpected(archive_failure(writer.get()));
    }
    if (r != ARCHIVE_EOF) return std::unexpected(archive_failure(reader.get()));
    if (archive_write_close(writer.get()) < ARCHIVE_WARN) return std::unexpected(archive_failure(writer.get()));
    return {};
}

// Entries are checked one by one as they arrive; a later link can still turn an earlier one outward, so
// every symbolic link is looked at once more when all are in place.
void remove_outward_links(const fs::path& root, ToRoot to_root) {
    std::error_code ec;
    std::vector<fs::path> outward;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_symlink(ec)) continue;
        std::error_code read;
        fs::path target = fs::read_symlink(it->path(), read);
        if (read || !link_stays_inside(root, it->path().parent_path(), target, to_root)) outward.push_back(it->path());
    }
    for (const auto& link : outward) fs::remove(link, ec);
}

bool has_java(const fs::path& home) {
    std::error_code ec;
    return fs::is_regular_file(home / "bin" / "java", ec);
}

// A java the drive would not link is judged once it is a copy.
bool may_have_java(const fs::path& home, const RefusedLinks& refused) {
    return has_java(home) || refused.contains(home / "bin" / "java");
}

core::Result<fs::path> find_home(const fs::path& root, const RefusedLinks& refused) {
    std::error_code ec;
    std::optional<fs::path> top;
    for (auto it = fs::directory_iterator(root, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code probe;
        if (fs::is_directory(it->path(), probe)) {
            top = it->path();
            break;
        }
    }
    if (!top) return std::unexpected(core::error_new(core::errors::bad_data, "empty runtime archive"));
    if (fs::path bundle = *top / "Contents" / "Home"; may_have_java(bundle, refused)) return bundle;
    if (may_have_java(*top, refused)) return *top;
    return std::unexpected(core::error_new(core::errors::bad_data, "runtime has no java"));
}

// The home is renamed out of the staging folder, so what holds there is judged against the home itself: a
// link that leaves it would point beside the runtime, and a home that is a link would be moved as one. The links
// the drive refused are copied only then, judged the same way.
core::Result<fs::path> settle_home(const fs::path& root, const fs::path& home, const RefusedLinks& refused) {
    std::error_code ec;
    fs::path real = fs::canonical(home, ec);
    if (ec) return std::unexpected(core::error_from_io(ec));
    auto no_java = std::unexpected(core::error_new(core::errors::bad_data, "runtime has no java"));
    if (!stays_inside(root, real)) return no_java;
    remove_outward_links(real, ToRoot::inside);
    if (auto copied = copy_refused_links(real, refused); !copied) return std::unexpected(copied.error());
    if (!has_java(real)) return no_java;
    return real;
}

}  // namespace

core::Result<void> unpack_runtime(const fs::path& archive_path, const fs::path& staging, const fs::path& final_dir) {
    std::error_code ignored;
    fs::remove_all(staging, ignored);
    fs::remove_all(final_dir, ignored);

    std::error_code ec;
    fs::create_directories(staging, ec);
    if (ec) return std::unexpected(core::error_from_io(ec));
    fs::path root = fs::canonical(staging, ec);
    if (ec) return std::unexpected(core::error_from_io(ec));

    // Each file is closed once unpacked, and one whose writeback failed is clean: the system may drop it from memory,
    // with its record of the loss, before the sync of the tree asks. The drive, watched from before, still tells.
    auto watch = support::DriveWatch::begin(root);
    if (!watch) return std::unexpected(watch.error());
    core::Result<fs::path> home = std::unexpected(core::Error{});
    RefusedLinks refused;
    if (auto extracted = extract(archive_path, root, refused); !extracted) {
        home = std::unexpected(extracted.error());
    } else {
        remove_outward_links(root, ToRoot::outside);
        home = find_home(root, refused);
        if (home) home = settle_home(root, *home, refused);
    }
    // The runtime is judged by its folder's name alone: everything in it reaches the drive before the name does,
    // and the name before the runtime is used.
    if (home) {
        if (auto synced = support::sync_tree(*home); !synced) home = std::unexpected(synced.error());
    }
    if (home) {
        if (auto synced = watch->sync(*home); !synced) home = std::unexpected(synced.error());
    }
    if (home) {
        if (final_dir.has_parent_path()) fs::create_directories(final_dir.parent_path(), ec);
        if (!ec) fs::rename(*home, final_dir, ec);
        if (!ec) support::trace_disk(support::DiskStep::rename, *home, final_dir);
    }
    fs::remove_all(staging, ignored);
    if (!home) return std::unexpected(home.error());
    if (ec) return std::unexpected(core::error_from_io(ec));
    return support::sync_folder(final_dir.parent_path());
}

}  // namespace hml::install
