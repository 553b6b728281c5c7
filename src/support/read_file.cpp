/*
 * Reads through a raw descriptor in 16 KiB pieces until a read returns 0, so the file's size is
 * never asked for.
 */
#include "support/read_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "support/unique_fd.hpp"

namespace hml::support {

Result<std::string> read_whole_file(const std::filesystem::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return std::unexpected(error_from_errno(errno));
    std::string bytes;
    char buffer[16384];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            // A directory opens read-only without complaint and fails here instead, at its first
            // read.
            return std::unexpected(error_from_errno(errno));
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

}  // namespace hml::support
