// Whether a stale name still reaches a file the pack keeps. A drive that ignores case (exFAT, FAT, NTFS) opens a kept
// file under every spelling of its name, so deleting an old spelling deletes the kept file. Neither the names nor the
// inode numbers tell on their own: exfat-fuse gives each spelling an inode of its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace hml::install {

struct FileId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileId&) const = default;
};

struct FileIdHash {
    std::size_t operator()(const FileId& id) const noexcept {
        return std::hash<std::uint64_t>{}(id.device * 0x9e3779b97f4a7c15ull ^ id.inode);
    }
};

// What the stale-file removal asks of the drive; tests stand in for a drive that folds case.
struct PackDrive {
    // The names a folder holds, byte for byte as the drive lists them; none when it cannot be listed.
    std::function<std::optional<std::unordered_set<std::string>>(const std::filesystem::path& dir)> names;
    // Device and inode of the entry itself (a last-component link is not followed); none when it cannot be read.
    std::function<std::optional<FileId>(const std::filesystem::path& path)> id;
    // Unlinks `relative` below `dir` (see remove_below).
    std::function<void(const std::filesystem::path& dir, std::string_view relative)> remove;
};

const PackDrive& real_pack_drive();

class KeptFiles {
  public:
    // `kept`: the manifest paths, relative to `instance_dir`. Both must outlive this.
    KeptFiles(const std::filesystem::path& instance_dir, const std::unordered_set<std::string>& kept,
              const PackDrive& drive);

    // Whether removing `relative` (not itself a kept path) could take a kept file with it. It is a file of its own
    // only when every component is listed by its folder under exactly this spelling, its device and inode are no
    // kept file's, and it is not another spelling (by ASCII case) of a kept path that the drive lists under no
    // spelling of its own. Whatever cannot be read counts as "could".
    bool reaches_kept(std::string_view relative);

  private:
    bool listed_as_spelled(std::string_view relative);
    const std::unordered_set<FileId, FileIdHash>& kept_ids();

    const std::filesystem::path& instance_dir_;
    const std::unordered_set<std::string>& kept_;
    const PackDrive& drive_;
    std::unordered_map<std::string, std::optional<std::unordered_set<std::string>>> listings_;  // by folder
    std::optional<std::unordered_set<FileId, FileIdHash>> kept_ids_;
    std::unordered_map<std::string, const std::string*> kept_by_folded_;
};

}  // namespace hml::install
