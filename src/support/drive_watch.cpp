/*
 * Opens the nearest existing file or folder at or above a path and keeps that descriptor, through
 * which the whole drive is synced later.
 */
#include "support/drive_watch.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "support/durable.hpp"

namespace hml::support {

Result<DriveWatch> DriveWatch::begin(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::path at = std::filesystem::absolute(path.empty() ? "." : path, ec);
    if (ec) return std::unexpected(error_from_io(ec));
    // With only /a there, /a/b/c fails twice with ENOENT and then /a opens. The path is absolute,
    // so the climb ends at the root, which is its own parent.
    for (;;) {
        // Read-only is enough: any open samples the drive's record of failed writes, and syncfs takes any descriptor.
        UniqueFd fd(::open(at.c_str(), O_RDONLY | O_CLOEXEC));
        if (fd) {
            struct stat info {};
            if (::fstat(fd.get(), &info) != 0) return std::unexpected(error_from_errno(errno));
            return DriveWatch(std::move(fd), info.st_dev);
        }
        std::filesystem::path up = at.parent_path();
        if (errno != ENOENT || up == at) return std::unexpected(error_from_errno(errno));
        at = std::move(up);
    }
}

Result<void> DriveWatch::sync(const std::filesystem::path& traced_as) const { return sync_drive(fd_.get(), traced_as); }

}  // namespace hml::support
