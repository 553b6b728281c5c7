#include "support/drive_sync.hpp"

#include <linux/magic.h>
#include <sys/vfs.h>

#include <algorithm>
#include <array>
#include <cstdint>

namespace hml::support {

namespace {

// The first four commit their journal, log or checkpoint on syncfs and flush the drive's cache with it; the last two
// keep everything in memory. Magic numbers are 32 bits, whatever the width of f_type.
constexpr std::array<std::uint32_t, 6> reached{
    EXT4_SUPER_MAGIC, XFS_SUPER_MAGIC, BTRFS_SUPER_MAGIC, F2FS_SUPER_MAGIC, TMPFS_MAGIC, RAMFS_MAGIC,
};

}  // namespace

bool sync_drive_reaches_drive(int fd) {
    struct statfs info {};
    if (::fstatfs(fd, &info) != 0) return false;
    return std::ranges::find(reached, static_cast<std::uint32_t>(info.f_type)) != reached.end();
}

}  // namespace hml::support
