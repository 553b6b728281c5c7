// Whether a file on disk already is what an item asks for.
#include "install/download/check.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "support/ascii_case.hpp"
#include "support/digest.hpp"
#include "support/unique_fd.hpp"

namespace hml::install {

namespace {

support::HashKind hash_kind(Digest::Kind kind) {
    return kind == Digest::Kind::sha1 ? support::HashKind::sha1 : support::HashKind::sha256;
}

constexpr std::size_t end_block = 4096;

// Whether the first or the last block of the file reads as zeros only: a file whose size reached the drive before
// its data reads so after a power cut. A file that cannot be read counts as such.
bool ends_read_as_zeros(const std::filesystem::path& path, std::uint64_t size) {
    if (size == 0) return false;
    support::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return true;
    std::array<char, end_block> block{};
    auto zeros_at = [&](std::uint64_t offset) {
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(end_block, size - offset));
        std::size_t got = 0;
        while (got < want) {
            ssize_t n = ::pread(fd.get(), block.data() + got, want - got, static_cast<off_t>(offset + got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return true;
            got += static_cast<std::size_t>(n);
        }
        return std::all_of(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(want),
                           [](char c) { return c == 0; });
    };
    return zeros_at(0) || (size > end_block && zeros_at(size - end_block));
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
    if (check_digest && item.digest) return file_matches_digest(item.digest, item.path);
    if (!ends_read_as_zeros(item.path, static_cast<std::uint64_t>(info.st_size))) return true;
    // Real files may hold zeros there too: the digest decides; with none there is nothing to trust.
    return item.digest && file_matches_digest(item.digest, item.path);
}

std::filesystem::path part_path(const std::filesystem::path& target) {
    std::filesystem::path part = target;
    part.replace_filename(target.filename().string() + ".part");
    return part;
}

}  // namespace hml::install
