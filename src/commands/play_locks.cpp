/*
 * Creates the two folders of a run, identifies them by device and inode, and locks them without
 * waiting. The locks gathered so far live in a local vector, so an early return gives them back.
 */
#include "commands/play_locks.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

namespace hml::commands {
namespace {

struct Folder {
    std::filesystem::path path;
    dev_t device = 0;
    ino_t inode = 0;

    auto key() const { return std::pair(device, inode); }
};

core::Result<Folder> made_folder(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return std::unexpected(core::error_from_io(ec));
    struct stat seen {};
    // Follows symbolic links, so two paths to one folder yield the same key. It needs the folder
    // to exist, hence after the creation.
    if (::stat(dir.c_str(), &seen) != 0) return std::unexpected(core::error_from_errno(errno));
    return Folder{dir, seen.st_dev, seen.st_ino};
}

}  // namespace

core::Result<std::optional<PlayLocks>> take_play_locks(const std::filesystem::path& data_dir,
                                                       const std::filesystem::path& game_dir) {
    std::vector<Folder> folders;
    for (const auto& dir : {data_dir, game_dir}) {
        auto folder = made_folder(dir);
        if (!folder) return std::unexpected(std::move(folder.error()));
        folders.push_back(std::move(*folder));
    }
    // Two locks on one folder through two descriptors would refuse each other.
    if (folders[0].key() == folders[1].key()) folders.pop_back();
    // Two launchers with swapped folders could otherwise each take one lock and refuse the other.
    // With inodes 20 and 10 on one device, both try 10 first.
    std::ranges::sort(folders, {}, &Folder::key);

    std::vector<support::DirLock> locks;
    for (const auto& folder : folders) {
        auto lock = support::try_lock_dir(folder.path);
        if (!lock) return std::unexpected(std::move(lock.error()));
        if (!*lock) return std::optional<PlayLocks>{};
        locks.push_back(std::move(**lock));
    }
    return std::optional<PlayLocks>{PlayLocks(std::move(locks))};
}

}  // namespace hml::commands
