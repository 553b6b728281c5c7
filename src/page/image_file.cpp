/*
 * Reads one file into memory, opening the folder first and then the name relative to that
 * descriptor. Type and size are checked on the open file rather than on its path, so the checks
 * apply to the very file that is read.
 */
#include "page/image_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "support/unique_fd.hpp"

namespace hml::page {

std::optional<std::string> read_image_file(const std::filesystem::path& folder, const std::string& name,
                                           std::size_t limit) {
    // A "/" would let openat walk into other folders, and a NUL would cut the name short in
    // c_str().
    if (name.empty() || name.find('/') != std::string::npos || name.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    support::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return std::nullopt;
    // O_NONBLOCK: a FIFO planted under a picture's name must not hang the request before the type check.
    support::UniqueFd file(::openat(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file) return std::nullopt;
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    // The sign is tested before the cast, as a negative size would turn into a huge unsigned one.
    if (info.st_size < 0 || static_cast<std::size_t>(info.st_size) > limit) return std::nullopt;

    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (got == 0) break;
        if (bytes.size() + static_cast<std::size_t>(got) > limit) return std::nullopt;  // grew while read
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}

}  // namespace hml::page
