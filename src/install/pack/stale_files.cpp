/*
 * Lists the regular files under an instance's mods folder, picks out of a candidate list those
 * that may go, and unlinks them. Removal walks down one open folder at a time instead of handing
 * the kernel a whole path. Choosing and removing are separate passes, and both go through the
 * given PackDrive.
 */
#include "install/pack/stale_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <utility>

#include "install/pack/paths.hpp"
#include "support/unique_fd.hpp"
#include "support/utf8.hpp"

namespace hml::install {
namespace {

// The instance's own folder of pack files. A player may have moved it to another disk and left a link in its place,
// so a link there is followed; links below it are not.
constexpr const char* mods_folder = "mods";

}  // namespace

std::vector<std::string> files_under_mods(const std::filesystem::path& instance_dir) {
    namespace fs = std::filesystem;
    std::vector<std::string> found;
    std::vector<std::pair<fs::path, std::string>> stack{{instance_dir / mods_folder, mods_folder}};
    while (!stack.empty()) {
        auto [dir, relative] = std::move(stack.back());
        stack.pop_back();
        std::error_code ec;
        fs::directory_iterator it(dir, ec);
        // An error while listing ends this folder only.
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            std::error_code type_ec;
            // This is the type of the entry itself: a link is neither directory nor regular file
            // here, so it matches neither branch below.
            fs::file_status status = it->symlink_status(type_ec);
            if (type_ec) continue;
            // Where this alters a name, the result no longer matches the entry's bytes on the
            // drive, and KeptFiles, which compares bytes, leaves that file in place.
            std::string child = relative + "/" + support::utf8_lossy(it->path().filename().native());
            if (fs::is_directory(status)) {
                stack.emplace_back(it->path(), std::move(child));
            } else if (fs::is_regular_file(status)) {
                found.push_back(std::move(child));
            }
        }
    }
    return found;
}

namespace {

// `unlink_flags` 0 refuses a directory; AT_REMOVEDIR takes an empty one only.
void unlink_below(const std::filesystem::path& dir, std::string_view relative, int unlink_flags) {
    support::UniqueFd current(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!current) return;
    // For "mods/a/b.jar" this opens mods, then a inside it, and unlinks b.jar relative to that
    // last descriptor.
    for (bool top = true;; top = false) {
        std::size_t slash = relative.find('/');
        std::string name(relative.substr(0, slash));
        if (slash == std::string_view::npos) {
            ::unlinkat(current.get(), name.c_str(), unlink_flags);
            return;
        }
        int follow = top && name == mods_folder ? 0 : O_NOFOLLOW;
        support::UniqueFd next(::openat(current.get(), name.c_str(), O_RDONLY | O_DIRECTORY | follow | O_CLOEXEC));
        if (!next) return;
        current = std::move(next);
        relative.remove_prefix(slash + 1);
    }
}

}  // namespace

void remove_below(const std::filesystem::path& dir, std::string_view relative) { unlink_below(dir, relative, 0); }

void remove_empty_folder_below(const std::filesystem::path& dir, std::string_view relative) {
    unlink_below(dir, relative, AT_REMOVEDIR);
}

std::vector<std::string> stale_files(const std::filesystem::path& instance_dir,
                                     const std::vector<std::string>& candidates,
                                     const std::unordered_set<std::string>& kept, const PackDrive& drive) {
    KeptFiles same(instance_dir, kept, drive);
    std::vector<std::string> stale;
    for (const auto& candidate : candidates) {
        // The exact match comes first because reaches_kept expects a path that is not itself kept.
        // The guard matters since candidates can come from the record on disk, which is read
        // without checking its paths.
        if (kept.contains(candidate) || candidate.ends_with(".part") || pack_path_refused(candidate)) continue;
        if (same.reaches_kept(candidate)) continue;
        stale.push_back(candidate);
    }
    return stale;
}

void remove_stale_files(const std::filesystem::path& instance_dir, const std::vector<std::string>& candidates,
                        const std::unordered_set<std::string>& kept, const PackDrive& drive) {
    // The list is complete before the first removal, as KeptFiles caches folder listings and inode
    // numbers that a deletion would outdate.
    for (const auto& stale : stale_files(instance_dir, candidates, kept, drive)) drive.remove(instance_dir, stale);
}

}  // namespace hml::install
