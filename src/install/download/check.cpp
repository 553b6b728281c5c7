// Whether a file on disk already is what an item asks for.
#include "install/download/check.hpp"

#include <sys/stat.h>

#include "support/ascii_case.hpp"
#include "support/digest.hpp"

namespace hml::install {

namespace {

support::HashKind hash_kind(Digest::Kind kind) {
    return kind == Digest::Kind::sha1 ? support::HashKind::sha1 : support::HashKind::sha256;
}

}  // namespace

std::expected<std::string, std::error_code> sha1_file_hex(const std::filesystem::path& path) {
    return support::hash_file_hex(support::HashKind::sha1, path);
}

std::expected<std::string, std::error_code> sha256_file_hex(const std::filesystem::path& path) {
    return support::hash_file_hex(support::HashKind::sha256, path);
}

bool digest_text_matches(std::string_view actual_lower_hex, std::string_view expected) {
    if (actual_lower_hex.size() != expected.size()) return false;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (actual_lower_hex[i] != support::ascii_lower(expected[i])) return false;
    }
    return true;
}

bool file_matches_digest(const std::optional<Digest>& digest, const std::filesystem::path& path) {
    if (!digest) return true;
    auto actual = support::hash_file_hex(hash_kind(digest->kind), path);
    return actual && digest_text_matches(*actual, digest->hex);
}

bool file_is_current(const DownloadItem& item, bool check_digest) {
    struct stat info {};
    if (::stat(item.path.c_str(), &info) != 0) return false;  // follows symbolic links
    if (!S_ISREG(info.st_mode)) return false;
    if (item.size && static_cast<std::uint64_t>(info.st_size) != *item.size) return false;
    // No file the launcher fetches without a known size is empty: an empty one is what a power cut left.
    if (!item.size && info.st_size == 0) return false;
    // The quick check reads nothing: a name reaches the drive only after its data, so a name is not a power cut's
    // leftover. A drive that lied about its cache is what Repair is for.
    return !check_digest || file_matches_digest(item.digest, item.path);
}

std::filesystem::path part_path(const std::filesystem::path& target) {
    std::filesystem::path part = target;
    part.replace_filename(target.filename().string() + ".part");
    return part;
}

}  // namespace hml::install
