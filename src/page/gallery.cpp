#include "page/gallery.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <string_view>
#include <utility>

#include "page/image_sources.hpp"
#include "support/unique_fd.hpp"
#include "support/utf8.hpp"

namespace hml::page {
namespace {

struct GalleryEntry {
    std::string name;
    timespec modified{};
};

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// Regular picture files of one folder, newest first; equal times keep the listing's order.
std::vector<GalleryEntry> list_source(const std::filesystem::path& folder) {
    std::vector<GalleryEntry> entries;
    support::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return entries;
    std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd.get()));
    if (!dir) return entries;
    // Released only after fdopendir succeeded: before that `fd` must still close the descriptor,
    // afterwards closedir does, and both together would close it twice.
    const int dir_fd = fd.release();  // now owned by the DIR stream
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (!support::is_valid_utf8(name) || !is_image_name(name)) continue;
        struct stat info {};
        // A symbolic link is judged as itself and dropped as not regular, since `read_image_file`
        // would refuse to open it.
        if (::fstatat(dir_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(info.st_mode)) continue;
        entries.push_back({std::string(name), info.st_mtim});
    }
    std::ranges::stable_sort(entries, [](const GalleryEntry& a, const GalleryEntry& b) {
        return std::pair(a.modified.tv_sec, a.modified.tv_nsec) > std::pair(b.modified.tv_sec, b.modified.tv_nsec);
    });
    return entries;
}

}  // namespace

std::vector<std::string> gallery_ids(const std::filesystem::path& instance_dir) {
    std::vector<std::string> ids;
    for (const auto& source : image_sources) {
        for (auto& entry : list_source(source.folder(instance_dir))) {
            ids.push_back(std::string(source.name) + "/" + entry.name);
        }
    }
    // Cut after joining, so wallpapers take precedence: 6 wallpapers and 5 screenshots give 6 + 2
    // ids, and 8 wallpapers leave no room for screenshots.
    if (ids.size() > gallery_limit) ids.resize(gallery_limit);
    return ids;
}

}  // namespace hml::page
