/*
 * Both syncs open the path read-only, which is enough for fsync, and differ in one extra open
 * flag.
 */
#include "update/drive_sync.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "support/unique_fd.hpp"

namespace hml::update {
namespace {

support::Result<void> sync_opened(const std::filesystem::path& path, int flags) {
    support::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags));
    if (!fd) return std::unexpected(support::error_from_errno(errno));
    int rc;
    do {
        rc = ::fsync(fd.get());
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return std::unexpected(support::error_from_errno(errno));
    return {};
}

}  // namespace

// A symbolic link as the last component fails to open, so its target is not synced in its place.
support::Result<void> sync_file(const std::filesystem::path& file) { return sync_opened(file, O_NOFOLLOW); }

support::Result<void> sync_folder(const std::filesystem::path& folder) { return sync_opened(folder, O_DIRECTORY); }

}  // namespace hml::update
