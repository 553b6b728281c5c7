#include "install/pack/in_the_way.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <ranges>
#include <unordered_set>
#include <utility>

#include "install/pack/stale_files.hpp"
#include "support/unique_fd.hpp"
#include "support/utf8.hpp"

namespace hml::install {
namespace {

namespace fs = std::filesystem;

// A folder itself, not a link to one.
bool is_real_folder(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// What is in the way of `path`: the first part on its way that is no folder (a link to a folder passes, as the
// folders are made through it), or the path itself when it is a folder.
std::optional<std::string> blocking(int instance_fd, const std::string& path) {
    struct stat info {};
    if (::fstatat(instance_fd, path.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(info.st_mode)) return path;
        return std::nullopt;
    }
    if (errno != ENOTDIR) return std::nullopt;
    for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        std::string folder = path.substr(0, slash);
        if (::fstatat(instance_fd, folder.c_str(), &info, 0) != 0 || !S_ISDIR(info.st_mode)) return folder;
    }
    return std::nullopt;
}

struct Clearing {
    std::vector<std::string> files;
    std::vector<std::string> folders;  // each before what it holds
};

// The folder `relative` and all it holds; a link below it is an entry like a file, never followed.
void gather(const fs::path& instance_dir, const std::string& relative, Clearing& clearing) {
    clearing.folders.push_back(relative);
    std::error_code ec;
    fs::directory_iterator it(instance_dir / relative, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string child = relative + "/" + support::utf8_lossy(it->path().filename().native());
        std::error_code type_ec;
        if (fs::is_directory(it->symlink_status(type_ec)) && !type_ec) {
            gather(instance_dir, child, clearing);
        } else {
            clearing.files.push_back(std::move(child));
        }
    }
}

core::Error not_the_packs(const std::string& path) {
    return core::error_new_owned(core::errors::bad_manifest, "not the pack's, in the way: " + path);
}

}  // namespace

core::Result<void> clear_in_the_way(const fs::path& instance_dir, const std::vector<std::string>& paths,
                                    const StaleList& stale) {
    // Each path is looked up below the open folder, not from the root again: a sync looks at every one.
    support::UniqueFd instance(::open(instance_dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!instance) return {};  // nothing there yet, or the downloads tell why
    std::vector<std::string> in_the_way;
    std::unordered_set<std::string> seen;
    for (const auto& path : paths) {
        auto found = blocking(instance.get(), path);
        if (found && seen.insert(*found).second) in_the_way.push_back(std::move(*found));
    }
    if (in_the_way.empty()) return {};

    Clearing clearing;
    for (const auto& path : in_the_way) {
        if (is_real_folder(instance_dir / path)) {
            gather(instance_dir, path, clearing);
        } else {
            clearing.files.push_back(path);
        }
    }
    const std::vector<std::string> stale_list = stale();
    const std::unordered_set<std::string> removable(stale_list.begin(), stale_list.end());
    for (const auto& file : clearing.files) {
        if (!removable.contains(file)) return std::unexpected(not_the_packs(file));
    }
    for (const auto& file : clearing.files) remove_below(instance_dir, file);
    for (const auto& folder : std::views::reverse(clearing.folders)) remove_empty_folder_below(instance_dir, folder);
    return {};
}

}  // namespace hml::install
