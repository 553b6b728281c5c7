/*
 * Wraps the kernel's sync calls so that each failure comes back as a Result, and reports several
 * of the steps to an optional trace once they have succeeded. sync_tree builds on the others: it
 * walks a tree, syncs regular files as it meets them, then the folders from the deepest up, and
 * gives up at the first failure.
 */
#include "support/durable.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <set>

#include "support/fd_io.hpp"
#include "support/unique_fd.hpp"

namespace hml::support {

namespace {

// Not owned: the caller keeps the DiskTrace alive until null is set and no step still runs it.
std::atomic<const DiskTrace*> current_trace{nullptr};

Result<void> failed_with_errno() { return std::unexpected(error_from_errno(errno)); }

// A drive that cannot sync a folder's entries has nothing more to give.
bool sync_not_offered(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

// Unlike sync_file, this takes a drive that offers no fsync for the descriptor as success; an I/O
// error such as EIO still fails.
Result<void> sync_path(const std::filesystem::path& path, int flags) {
    UniqueFd fd(::open(path.c_str(), flags | O_CLOEXEC));
    if (!fd) return failed_with_errno();
    if (retry_eintr([&] { return ::fsync(fd.get()); }) < 0 && !sync_not_offered(errno)) {
        return failed_with_errno();
    }
    return {};
}

}  // namespace

void set_disk_trace(const DiskTrace* trace) { current_trace.store(trace); }

void trace_disk(DiskStep step, const std::filesystem::path& path, const std::filesystem::path& to) {
    // The pointer is loaded once, so a reset between the test and the call cannot make it null.
    if (const DiskTrace* trace = current_trace.load()) (*trace)(DiskEvent{step, path, to});
}

void start_writeback(int fd, off_t offset, off_t length) {
    (void)::sync_file_range(fd, offset, length, SYNC_FILE_RANGE_WRITE);
}

Result<void> sync_data(int fd, const std::filesystem::path& traced_as) {
    if (retry_eintr([&] { return ::fdatasync(fd); }) < 0) return failed_with_errno();
    trace_disk(DiskStep::sync_data, traced_as);
    return {};
}

Result<void> sync_file(const std::filesystem::path& file) {
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return failed_with_errno();
    if (retry_eintr([&] { return ::fsync(fd.get()); }) < 0) return failed_with_errno();
    return {};
}

Result<void> sync_folder(const std::filesystem::path& dir) {
    // Followed when it is a link: a folder the player moved elsewhere is synced where it lies.
    auto synced = sync_path(dir.empty() ? "." : dir, O_RDONLY | O_DIRECTORY);
    if (synced) trace_disk(DiskStep::sync_folder, dir);
    return synced;
}

Result<void> sync_drive(int fd, const std::filesystem::path& traced_as) {
    if (::syncfs(fd) < 0) return failed_with_errno();
    trace_disk(DiskStep::sync_drive, traced_as);
    return {};
}

Result<void> sync_tree(const std::filesystem::path& root, std::filesystem::path* unsynced) {
    // Records which path failed to sync; errors of the walk or of lstat bypass it and leave
    // unsynced untouched.
    auto failed = [&](const std::filesystem::path& path, Result<void> synced) {
        if (unsynced) *unsynced = path;
        return synced;
    };
    // A path sorts after its own parent in the set, so reading it backwards turns r, r/a, r/a/b
    // into r/a/b, r/a, r.
    std::set<std::filesystem::path> folders{root};
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // lstat, so a link is neither followed nor synced itself; syncing its folder covers its
        // name.
        struct stat info {};
        if (::lstat(it->path().c_str(), &info) != 0) return failed_with_errno();
        if (S_ISDIR(info.st_mode)) {
            folders.insert(it->path());
        } else if (S_ISREG(info.st_mode)) {
            if (auto synced = sync_path(it->path(), O_RDONLY | O_NOFOLLOW); !synced) return failed(it->path(), synced);
            trace_disk(DiskStep::sync_data, it->path());
        }
    }
    if (ec) return std::unexpected(error_from_io(ec));
    // Deepest first, so each folder's entries are synced once what they name is.
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
        if (auto synced = sync_folder(*folder); !synced) return failed(*folder, synced);
    }
    return {};
}

}  // namespace hml::support
