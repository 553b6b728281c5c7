#include "install/pack/kept_files.hpp"

#include <sys/stat.h>

#include "install/pack/paths.hpp"
#include "install/pack/stale_files.hpp"
#include "support/ascii_case.hpp"

namespace hml::install {
namespace {

std::optional<std::unordered_set<std::string>> listed_names(const std::filesystem::path& dir) {
    std::unordered_set<std::string> names;
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        names.insert(it->path().filename().native());
    }
    if (ec) return std::nullopt;
    return names;
}

std::optional<FileId> entry_id(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
    return FileId{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace

const PackDrive& real_pack_drive() {
    static const PackDrive drive{listed_names, entry_id, remove_below};
    return drive;
}

KeptFiles::KeptFiles(const std::filesystem::path& instance_dir, const std::unordered_set<std::string>& kept,
                     const PackDrive& drive)
    : instance_dir_(instance_dir), kept_(kept), drive_(drive) {
    for (const auto& path : kept_) kept_by_folded_.emplace(support::ascii_lower(path), &path);
}

bool KeptFiles::reaches_kept(std::string_view relative) {
    // After the new spelling lands, the drive lists that one only: the old name opens the new file.
    if (!listed_as_spelled(relative)) return true;
    auto id = drive_.id(instance_dir_ / relative);
    if (!id || kept_ids().contains(*id)) return true;
    // A kept file the drive lists under no spelling of its own is reached through another entry: the same bytes
    // under the new name were found current, so the old spelling still names the kept file.
    auto other = kept_by_folded_.find(support::ascii_lower(relative));
    return other != kept_by_folded_.end() && !listed_as_spelled(*other->second);
}

bool KeptFiles::listed_as_spelled(std::string_view relative) {
    std::string folder;
    for (;;) {
        std::size_t slash = relative.find('/');
        std::string name(relative.substr(0, slash));
        auto [at, fresh] = listings_.try_emplace(folder);
        if (fresh) at->second = drive_.names(instance_dir_ / folder);
        if (!at->second || !at->second->contains(name)) return false;
        if (slash == std::string_view::npos) return true;
        if (!folder.empty()) folder += '/';
        folder += name;
        relative.remove_prefix(slash + 1);
    }
}

const std::unordered_set<FileId, FileIdHash>& KeptFiles::kept_ids() {
    if (!kept_ids_) {
        kept_ids_.emplace();
        for (const auto& path : kept_) {
            if (auto id = drive_.id(instance_dir_ / path)) kept_ids_->insert(*id);
        }
    }
    return *kept_ids_;
}

}  // namespace hml::install
