/*
 * Loops over read and write until everything is moved, since either call may handle fewer bytes
 * than asked.
 */
#include "support/fd_io.hpp"

#include <unistd.h>

#include <cerrno>
#include <vector>

namespace hml::support {

Result<void> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(error_from_errno(errno));
        }
        if (n == 0) return std::unexpected(error_new(errors::io, "failed to write whole buffer"));
        // A short write is no error: of 10 bytes with 4 taken, the other 6 go round again.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

Result<void> copy_all(int from, int to) {
    std::vector<char> buffer(256 * 1024);
    while (true) {
        ssize_t n = ::read(from, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(error_from_errno(errno));
        }
        if (n == 0) return {};
        // On failure, the pieces already written stay in the target.
        if (auto written = write_all(to, {buffer.data(), static_cast<std::size_t>(n)}); !written) return written;
    }
}

}  // namespace hml::support
