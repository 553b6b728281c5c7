#include "install/java/link_copies.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "support/fd_io.hpp"
#include "support/unique_fd.hpp"

namespace hml::install {

namespace fs = std::filesystem;

bool drive_holds_no_links(int error) { return error == EPERM || error == ENOSYS || error == EOPNOTSUPP; }

core::Result<bool> copy_to_new_name(const fs::path& source, const fs::path& target) {
    support::UniqueFd from(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!from || ::fstat(from.get(), &st) < 0) return std::unexpected(core::error_from_errno(errno));
    support::UniqueFd to(
        ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 0777));
    if (!to && errno == EEXIST) return false;  // two spellings of one name on a drive that ignores case
    if (!to) return std::unexpected(core::error_from_errno(errno));
    if (auto copied = support::copy_all(from.get(), to.get()); !copied) return std::unexpected(copied.error());
    if (::close(to.release()) < 0) return std::unexpected(core::error_from_errno(errno));
    return true;
}

core::Result<void> copy_refused_links(const fs::path& home, const RefusedLinks& refused) {
    struct Copy {
        fs::path link;
        fs::path source;
    };
    // Every end is found before the first copy lands, so no copy is ever taken for a file of the archive.
    std::vector<Copy> copies;
    for (const auto& [link, target] : refused) {
        fs::path name = link.lexically_relative(home);
        if (name.empty() || *name.begin() == ".." || name == ".") continue;
        if (through_symlink(home, name.parent_path(), refused)) continue;
        std::error_code ec;
        if (fs::symlink_status(link, ec).type() != fs::file_type::not_found) continue;  // a later entry's now
        auto end = link_end(home, link.parent_path(), target, refused, Resolve::as_the_kernel);
        // Runtimes link files; a folder would be copied with all it holds, the link's own folder too if it named one
        // above it, so it is dropped like a dangling one.
        if (!end || !fs::is_regular_file(fs::symlink_status(*end, ec))) continue;
        copies.push_back({link, *end});
    }
    for (const auto& copy : copies) {
        if (auto copied = copy_to_new_name(copy.source, copy.link); !copied) return std::unexpected(copied.error());
    }
    return {};
}

}  // namespace hml::install
