#include "support/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "support/unique_fd.hpp"

namespace hml::support {

namespace {

// Every whole-file write of the process goes through here; one at a time keeps two writers of the same
// target from mixing their texts in its one temporary file.
std::mutex& writers() {
    static std::mutex mutex;
    return mutex;
}

Result<void> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(error_from_errno(errno));
        }
        if (n == 0) return std::unexpected(error_new("io", "failed to write whole buffer"));
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

int retry_eintr(auto call) {
    int rc;
    do rc = call();
    while (rc < 0 && errno == EINTR);
    return rc;
}

}  // namespace

Result<void> write_file_atomic(const std::filesystem::path& target, std::string_view bytes, AtomicWrite options) {
    std::lock_guard lock(writers());

    if (target.has_parent_path()) {
        std::error_code ec;
        std::filesystem::create_directories(target.parent_path(), ec);
        if (ec) return std::unexpected(error_from_io(ec));
    }

    std::filesystem::path temporary = target;
    temporary += ".tmp";
    mode_t create_mode = options.mode.value_or(0666);
    UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, create_mode));
    if (!fd) return std::unexpected(error_from_errno(errno));
    if (options.mode && retry_eintr([&] { return ::fchmod(fd.get(), *options.mode); }) < 0) {
        return std::unexpected(error_from_errno(errno));
    }
    if (auto written = write_all(fd.get(), bytes); !written) return written;
    // On disk before the rename, so that a crash leaves the old file or the whole new one, never an empty one.
    if (retry_eintr([&] { return ::fsync(fd.get()); }) < 0) return std::unexpected(error_from_errno(errno));
    fd.reset();

    if (::rename(temporary.c_str(), target.c_str()) < 0) return std::unexpected(error_from_errno(errno));
    return {};
}

}  // namespace hml::support
