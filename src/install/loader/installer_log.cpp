/*
 * Keeps the installer's log as an optional extra: when the file cannot be opened or written, the
 * lines are dropped and the caller is not told.
 */
#include "install/loader/installer_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace hml::install {

std::filesystem::path installer_log_file(const std::filesystem::path& data_dir) {
    return data_dir / "logs" / "neoforge-installer.log";
}

support::UniqueFd open_installer_log(const std::filesystem::path& data_dir) {
    std::filesystem::path file = installer_log_file(data_dir);
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    if (ec) return {};
    // Appending keeps the installer's own writes to its standard error and ours from overwriting each other.
    return support::UniqueFd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0666));
}

void write_log_line(int fd, std::string_view text) {
    if (fd < 0) return;
    // The newline is joined on beforehand so that text and line end normally go out in one
    // appending write, with nothing from the installer between them.
    std::string line = std::string(text) + "\n";
    for (std::string_view rest = line; !rest.empty();) {
        ssize_t n = ::write(fd, rest.data(), rest.size());
        // An interrupted write has written nothing and is repeated; after a short one the loop
        // goes on with the rest.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace hml::install
