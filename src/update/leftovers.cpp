#include "update/leftovers.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <system_error>

#include "support/dir_lock.hpp"
#include "support/durable.hpp"
#include "support/fd_io.hpp"
#include "support/unique_fd.hpp"

namespace hml::update {

void remove_update_leftovers_at(const std::filesystem::path& exe) {
    std::filesystem::path old = exe;
    old += ".old";
    std::optional<std::filesystem::path> loader;
    if (exe.has_parent_path()) loader = exe.parent_path() / "WebView2Loader.dll.old";
    struct stat st {};
    if (::lstat(old.c_str(), &st) != 0 && (!loader || ::lstat(loader->c_str(), &st) != 0)) return;
    // The old files are the way back until the program at its name and the folder's names would survive a power
    // cut; when that cannot be made sure, they stay for a later start.
    support::UniqueFd program(::open(exe.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!program) return;
    if (support::retry_eintr([&] { return ::fsync(program.get()); }) < 0) {
        // A failed sync is final: the system then takes the pages it could not write as clean, and the next start's
        // sync would report nothing. The program at the name may never reach the drive, so the old one takes it back.
        if (::lstat(old.c_str(), &st) == 0 && std::rename(old.c_str(), exe.c_str()) == 0) {
            (void)support::sync_folder(exe.parent_path());
        }
        return;
    }
    if (exe.has_parent_path() && !support::sync_folder(exe.parent_path())) return;
    (void)::unlink(old.c_str());
    if (loader) (void)::unlink(loader->c_str());
}

void clean_update_leftovers_at(const std::filesystem::path& exe) {
    // Held while removing, so an update that starts meanwhile never loses the old file it has just set aside.
    std::optional<support::DirLock> held;
    if (exe.has_parent_path()) {
        auto lock = support::try_lock_dir(exe.parent_path());
        if (lock && !*lock) return;  // an update on this folder is still watching its new program
        if (lock) held = std::move(*lock);
    }
    remove_update_leftovers_at(exe);
}

void clean_update_leftovers() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return;
    clean_update_leftovers_at(exe);
}

}  // namespace hml::update
