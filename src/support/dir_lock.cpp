/*
 * Creates a folder if needed and takes an exclusive flock on its own descriptor; the lock lives as
 * long as the returned DirLock keeps that descriptor open.
 */
#include "support/dir_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <system_error>

namespace hml::support {

Result<std::optional<DirLock>> try_lock_dir(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return std::unexpected(error_from_io(ec));

    UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return std::unexpected(error_from_errno(errno));
    int rc;
    do rc = ::flock(fd.get(), LOCK_EX | LOCK_NB);
    while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        // Held elsewhere is an answer, not an error: an empty optional.
        if (errno == EWOULDBLOCK) return std::optional<DirLock>{};
        return std::unexpected(error_from_errno(errno));
    }
    return std::optional<DirLock>{DirLock(std::move(fd))};
}

}  // namespace hml::support
