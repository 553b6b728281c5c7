#include "install/loader/jar.hpp"

#include <sys/stat.h>

#include "install/vanilla/paths.hpp"
#include "support/atomic_file.hpp"

namespace hml::install {
namespace {

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
    struct stat sa {};
    struct stat sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

}  // namespace

std::optional<std::uint64_t> file_size(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

core::Result<std::filesystem::path> link_loader_jar(const std::filesystem::path& game_dir, std::string_view vanilla_id,
                                                    std::string_view loader_id, bool repair) {
    std::filesystem::path src = client_jar_path(game_dir, vanilla_id);
    std::filesystem::path dst = client_jar_path(game_dir, loader_id);
    auto dst_size = install::file_size(dst);
    auto src_size = install::file_size(src);
    if (dst_size) {
        // Under repair the vanilla jar may be a new file now, and a link to the old one keeps the old bytes.
        if (src_size == dst_size && !(repair && !same_file(src, dst))) return dst;
    } else if (!src_size) {
        return dst;
    }
    std::error_code ec;
    std::filesystem::remove(dst, ec);
    std::filesystem::create_hard_link(src, dst, ec);
    if (ec) {
        // A drive without hard links (FAT, exFAT) often keeps no modes either: a copy that asks for none, and that
        // lands under the jar's name only whole, since a jar of the right size is taken as made.
        if (auto copied = support::copy_file_atomic(src, dst); !copied)
            return std::unexpected(std::move(copied.error()));
    }
    return dst;
}

}  // namespace hml::install
