// One file to its target: up to three attempts, each streamed into the partial file and hashed as it arrives.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "install/download/engine.hpp"
#include "install/download/transfer.hpp"
#include "support/reason_phrase.hpp"
#include "support/unique_fd.hpp"

namespace hml::install {

namespace {

using std::chrono::milliseconds;

constexpr int attempts = 3;
constexpr milliseconds pause_step{400};

core::Error errno_error() { return core::error_from_errno(errno); }

void remove_quietly(const std::filesystem::path& path) { ::unlink(path.c_str()); }

std::uint64_t present_length(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

bool case_insensitive_prefix(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    }
    return true;
}

// "bytes 1000-1999/2000" answers a request for "bytes=1000-" only.
bool range_starts_at(std::string_view content_range, std::uint64_t offset) {
    if (!case_insensitive_prefix(content_range, "bytes ")) return false;
    std::string_view rest = content_range.substr(6);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    std::uint64_t start = 0;
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), start);
    return ec == std::errc() && end != rest.data() + rest.size() && *end == '-' && start == offset;
}

// Feeds the first `length` bytes of `path` into `hasher`: what a resumed download already holds.
std::optional<core::Error> hash_prefix(const std::filesystem::path& path, std::uint64_t length,
                                       support::Hasher& hasher) {
    support::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return errno_error();
    std::vector<char> buffer(256 * 1024);
    while (length > 0) {
        ssize_t got = ::read(fd.get(), buffer.data(), std::min<std::uint64_t>(length, buffer.size()));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno_error();
        if (got == 0) return core::error_new("io", "the partial file shrank while it was read");
        hasher.update(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
        length -= static_cast<std::uint64_t>(got);
    }
    return std::nullopt;
}

// Where the body of one attempt goes, decided when its head is known.
class PartSink final : public BodySink {
  public:
    PartSink(const DownloadItem& item, const ByteFn& on_bytes, std::filesystem::path part, std::uint64_t offset)
        : item_(item), on_bytes_(on_bytes), part_(std::move(part)), offset_(offset) {
        if (item.digest) {
            hasher_.emplace(item.digest->kind == Digest::Kind::sha1 ? support::HashKind::sha1
                                                                    : support::HashKind::sha256);
        }
    }

    std::optional<core::Error> begin(long status, std::string_view content_range) override {
        if (status == 206) {
            if (!range_starts_at(content_range, offset_)) {
                // Appending bytes from another place would corrupt the file: start it again next time.
                remove_quietly(part_);
                return core::error_new_owned("download",
                                             "HTTP 206 Partial Content from the wrong offset: " + item_.url);
            }
            on_bytes_(offset_);
            if (hasher_ && offset_ > 0) {
                if (auto failed = hash_prefix(part_, offset_, *hasher_)) return failed;
            }
            length_ = offset_;
            fd_ = support::UniqueFd(
                ::open(part_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | (offset_ ? 0 : O_CREAT), 0666));
        } else if (status >= 200 && status <= 299) {
            fd_ = support::UniqueFd(::open(part_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
        } else {
            remove_quietly(part_);
            std::string phrase(support::reason_phrase(status));
            return core::error_new_owned("download", "HTTP " + std::to_string(status) + " " + phrase + ": " +
                                                         item_.url);
        }
        if (!fd_) return errno_error();
        return std::nullopt;
    }

    std::optional<core::Error> write(std::string_view piece) override {
        std::string_view rest = piece;
        while (!rest.empty()) {
            ssize_t put = ::write(fd_.get(), rest.data(), rest.size());
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) return errno_error();
            if (put == 0) return core::error_new("io", "failed to write whole buffer");
            rest.remove_prefix(static_cast<std::size_t>(put));
        }
        if (hasher_) hasher_->update(piece);
        length_ += piece.size();
        on_bytes_(piece.size());
        return std::nullopt;
    }

    // The body has ended: close, then check length and digest before the file may replace its target.
    std::optional<core::Error> finish() {
        if (::close(fd_.release()) != 0) return errno_error();
        bool size_ok = !item_.size || *item_.size == length_;
        bool digest_ok = !hasher_ || digest_text_matches(hasher_->finish_hex(), item_.digest->hex);
        if (size_ok && digest_ok) return std::nullopt;
        remove_quietly(part_);
        return core::error_new("checksum", item_.url);
    }

  private:
    const DownloadItem& item_;
    const ByteFn& on_bytes_;
    const std::filesystem::path part_;
    const std::uint64_t offset_;
    std::optional<support::Hasher> hasher_;
    support::UniqueFd fd_;
    std::uint64_t length_ = 0;  // of the partial file as it now stands
};

std::optional<core::Error> attempt(const support::HttpClient& client, const DownloadItem& item, const ByteFn& on_bytes,
                                   const std::filesystem::path& part, std::stop_token stop) {
    std::uint64_t offset = present_length(part);
    PartSink sink(item, on_bytes, part, offset);
    if (auto failed = run_transfer(client, item.url, offset, sink, stop)) return failed;
    return sink.finish();
}

void real_pause(milliseconds length, std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    wake.wait_for(lock, stop, length, [] { return false; });
}

}  // namespace

const DownloadTuning& default_tuning() {
    static const DownloadTuning tuning{real_pause, [] { return std::chrono::steady_clock::now(); }, 12};
    return tuning;
}

core::Result<void> download_file(const support::HttpClient& client, const DownloadItem& item, const ByteFn& on_bytes,
                                 const DownloadTuning& tuning, std::stop_token stop) {
    if (item.path.has_parent_path()) {
        std::error_code ec;
        std::filesystem::create_directories(item.path.parent_path(), ec);
        if (ec) return std::unexpected(core::error_from_io(ec));
    }
    const std::filesystem::path part = part_path(item.path);
    core::Error last;
    for (int n = 1; n <= attempts; ++n) {
        if (stop.stop_requested()) return std::unexpected(cancelled());
        auto failed = attempt(client, item, on_bytes, part, stop);
        if (!failed) {
            std::error_code ec;
            std::filesystem::rename(part, item.path, ec);
            if (ec) return std::unexpected(core::error_from_io(ec));
            return {};
        }
        if (failed->code == cancelled_code) return std::unexpected(std::move(*failed));
        last = std::move(*failed);
        (tuning.pause ? tuning.pause : default_tuning().pause)(pause_step * n, stop);
    }
    if (stop.stop_requested()) return std::unexpected(cancelled());
    return std::unexpected(std::move(last));
}

}  // namespace hml::install
