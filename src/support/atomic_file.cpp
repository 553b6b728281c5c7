#include "support/atomic_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "support/durable.hpp"
#include "support/fd_io.hpp"
#include "support/unique_fd.hpp"

namespace hml::support {

namespace {

Result<UniqueFd> failure() { return std::unexpected(error_from_errno(errno)); }

// Opens the temporary file and takes its lock. A writer renames its temporary file over the target before it lets
// go, so one that waited may hold the target itself, or a file the name no longer names: it starts again until the
// name still names the file it locked. Only then is the file truncated.
Result<UniqueFd> take_temporary(const std::filesystem::path& temporary, mode_t create_mode, bool fresh) {
    while (true) {
        bool created = true;
        UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, create_mode));
        if (!fd && errno == EEXIST) {
            created = false;
            fd = UniqueFd(::open(temporary.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
            if (!fd && errno == ENOENT) continue;  // renamed away by its writer in between
        }
        if (!fd && errno == ELOOP) {
            // No writer makes a symbolic link here, and writing through one would write elsewhere.
            struct stat link {};
            if (::lstat(temporary.c_str(), &link) == 0 && S_ISLNK(link.st_mode) && ::unlink(temporary.c_str()) == 0) {
                continue;
            }
            return failure();
        }
        if (!fd) return failure();
        if (retry_eintr([&] { return ::flock(fd.get(), LOCK_EX); }) < 0) return failure();

        struct stat held {
        }, named{};
        if (::fstat(fd.get(), &held) < 0) return failure();
        if (::lstat(temporary.c_str(), &named) < 0) {
            if (errno == ENOENT) continue;
            return failure();
        }
        if (held.st_dev != named.st_dev || held.st_ino != named.st_ino) continue;
        if (fresh && !created) {
            // Left by a write that failed; under the lock no other writer is using it.
            if (::unlink(temporary.c_str()) < 0) return failure();
            continue;
        }
        return fd;
    }
}

// Fills the temporary file beside the target through `fill`, flushes it and renames it over the target.
template <class Fill>
Result<void> replace_file(const std::filesystem::path& target, AtomicWrite options, Fill fill) {
    if (target.has_parent_path()) {
        std::error_code ec;
        std::filesystem::create_directories(target.parent_path(), ec);
        if (ec) return std::unexpected(error_from_io(ec));
    }

    std::filesystem::path temporary = target;
    temporary += ".tmp";
    auto fd = take_temporary(temporary, options.mode.value_or(0666), options.fresh_temporary);
    if (!fd) return std::unexpected(std::move(fd.error()));
    if (retry_eintr([&] { return ::ftruncate(fd->get(), 0); }) < 0) return std::unexpected(error_from_errno(errno));
    // A fresh temporary file was made with the mode, so it has no bit beyond it wherever the drive keeps modes at
    // all: a drive that refuses the change (FAT through FUSE, vfat for one who is not the mount's owner) does not
    // stop the write. A reused one may hold wider bits and is written only once they are narrowed.
    if (options.mode && retry_eintr([&] { return ::fchmod(fd->get(), *options.mode); }) < 0 &&
        !options.fresh_temporary) {
        return std::unexpected(error_from_errno(errno));
    }
    if (auto written = fill(fd->get()); !written) return written;
    trace_disk(DiskStep::write, temporary);
    // On disk before the rename, so that a crash leaves the old file or the whole new one, never an empty one.
    if (retry_eintr([&] { return ::fsync(fd->get()); }) < 0) return std::unexpected(error_from_errno(errno));
    trace_disk(DiskStep::sync_data, temporary);

    // Still locked: a writer waiting for the temporary file wakes only once it has become the target.
    if (::rename(temporary.c_str(), target.c_str()) < 0) return std::unexpected(error_from_errno(errno));
    trace_disk(DiskStep::rename, temporary, target);
    // The new name itself on disk: a caller that goes on to rely on the file finds it after a crash too.
    return sync_folder(target.parent_path());
}

}  // namespace

Result<void> write_file_atomic(const std::filesystem::path& target, std::string_view bytes, AtomicWrite options) {
    return replace_file(target, options, [&](int fd) { return write_all(fd, bytes); });
}

Result<void> copy_file_atomic(const std::filesystem::path& source, const std::filesystem::path& target) {
    UniqueFd from(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!from) return std::unexpected(error_from_errno(errno));
    // A fresh temporary file takes its mode from its creation alone: nothing here asks the drive to change one.
    return replace_file(target, {.mode = std::nullopt, .fresh_temporary = true},
                        [&](int fd) { return copy_all(from.get(), fd); });
}

}  // namespace hml::support
