/*
 * Makes a temporary folder, mounts a small noexec tmpfs on it and undoes both on destruction.
 */
#include "support/noexec_folder.hpp"

#include <stdlib.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace hml::test {
namespace fs = std::filesystem;

std::expected<NoexecFolder, std::string> NoexecFolder::mount() {
    NoexecFolder folder;
    std::string pattern = (fs::temp_directory_path() / "hml-noexec-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return std::unexpected("cannot make a folder to mount on");
    // Set before mounting, so that a failed mount still has its folder removed by the destructor.
    folder.root_ = pattern;
    if (::mount("tmpfs", folder.root_.c_str(), "tmpfs", MS_NOEXEC | MS_NOSUID | MS_NODEV, "size=16m") != 0) {
        return std::unexpected(std::string("cannot mount a tmpfs: ") + std::strerror(errno));
    }
    folder.mounted_ = true;
    return folder;
}

NoexecFolder::NoexecFolder(NoexecFolder&& other) noexcept
    : root_(std::move(other.root_)), mounted_(std::exchange(other.mounted_, false)) {
    // The emptied source must neither unmount nor delete what the new object now owns.
    other.root_.clear();
}

NoexecFolder::~NoexecFolder() {
    // Unmounting comes before removal because a mount point cannot be removed; MNT_DETACH works
    // even while files there are open.
    if (mounted_) ::umount2(root_.c_str(), MNT_DETACH);
    if (!root_.empty()) {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
}

}  // namespace hml::test
