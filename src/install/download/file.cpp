// One file to its target: up to three attempts, each streamed into the partial file and hashed as it arrives.
#include "install/download/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "install/download/check.hpp"
#include "install/download/engine.hpp"
#include "install/download/name_batches.hpp"
#include "install/download/part_lock.hpp"
#include "install/download/transfer.hpp"
#include "support/ascii_case.hpp"
#include "support/digest.hpp"
#include "support/durable.hpp"
#include "support/reason_phrase.hpp"

namespace hml::install {

namespace {

using std::chrono::milliseconds;

constexpr int attempts = 3;
constexpr milliseconds pause_step{400};

core::Error errno_error() { return core::error_from_errno(errno); }

// "bytes 1000-1999/2000" answers a request for "bytes=1000-" only.
bool range_starts_at(std::string_view content_range, std::uint64_t offset) {
    if (!support::starts_with_ascii_nocase(content_range, "bytes ")) return false;
    std::string_view rest = content_range.substr(6);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    std::uint64_t start = 0;
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), start);
    return ec == std::errc() && end != rest.data() + rest.size() && *end == '-' && start == offset;
}

// Feeds the first `length` bytes of the file into `hasher`: what a resumed download already holds.
std::optional<core::Error> hash_prefix(int fd, std::uint64_t length, support::Hasher& hasher) {
    std::vector<char> buffer(256 * 1024);
    for (off_t at = 0; length > 0;) {
        ssize_t got = ::pread(fd, buffer.data(), std::min<std::uint64_t>(length, buffer.size()), at);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno_error();
        if (got == 0) return core::error_new(core::errors::io, "the partial file shrank while it was read");
        hasher.update(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
        at += got;
        length -= static_cast<std::uint64_t>(got);
    }
    return std::nullopt;
}

// Counts each byte of one item once, whichever attempt brought it: a resumed or restarted attempt only counts
// once its file grows past what the earlier ones already counted.
class ItemBytes {
  public:
    explicit ItemBytes(const ByteFn& on_bytes) : on_bytes_(on_bytes) {}
    void reached(std::uint64_t length) {
        if (length <= counted_) return;
        on_bytes_(length - counted_);
        counted_ = length;
    }

  private:
    const ByteFn& on_bytes_;
    std::uint64_t counted_ = 0;
};

// Where the body of one attempt goes, decided when its head is known: the held partial file.
class PartSink final : public BodySink {
  public:
    PartSink(const DownloadItem& item, ItemBytes& counted, PartLock& part, std::uint64_t offset, bool writes_early)
        : item_(item), counted_(counted), part_(part), offset_(offset), writes_early_(writes_early) {
        if (item.digest) {
            hasher_.emplace(item.digest->kind == Digest::Kind::sha1 ? support::HashKind::sha1
                                                                    : support::HashKind::sha256);
        }
    }

    std::optional<core::Error> begin(long status, std::string_view content_range) override {
        if (status == 206) {
            if (!range_starts_at(content_range, offset_)) {
                // Appending bytes from another place would corrupt the file: start it again next time.
                part_.remove();
                return core::error_new_owned(core::errors::download,
                                             "HTTP 206 Partial Content from the wrong offset: " + item_.url);
            }
            if (hasher_ && offset_ > 0) {
                if (auto failed = hash_prefix(part_.fd(), offset_, *hasher_)) return failed;
            }
            length_ = offset_;
            counted_.reached(length_);  // bytes left on disk by an earlier run count too
        } else if (status >= 200 && status <= 299) {
            // Held since its length was read, an empty file is still empty. Cutting it anyway would cost a flush:
            // ext4 writes out at close every file that was truncated to nothing.
            if (offset_ > 0 && ::ftruncate(part_.fd(), 0) != 0) return errno_error();
            length_ = 0;
        } else {
            part_.remove();
            std::string phrase(support::reason_phrase(status));
            return core::error_new_owned(core::errors::download,
                                         "HTTP " + std::to_string(status) + " " + phrase + ": " + item_.url);
        }
        if (::lseek(part_.fd(), static_cast<off_t>(length_), SEEK_SET) < 0) return errno_error();
        return std::nullopt;
    }

    std::optional<core::Error> write(std::string_view piece) override {
        if (item_.size && piece.size() > *item_.size - std::min(length_, *item_.size)) {
            // Past the known size the file is refused anyway: stop before an endless body fills the disk.
            part_.remove();
            return core::error_new(core::errors::checksum, item_.url);
        }
        if (auto put = part_.write_at(piece, length_, writes_early_); !put) return std::move(put.error());
        if (hasher_) hasher_->update(piece);
        length_ += piece.size();
        counted_.reached(length_);
        return std::nullopt;
    }

    // The body has ended: the file must hold exactly what was hashed, of the right length and digest, before it
    // may replace its target.
    std::optional<core::Error> finish() {
        struct stat info {};
        if (::fstat(part_.fd(), &info) != 0) return errno_error();
        bool as_hashed = static_cast<std::uint64_t>(info.st_size) == length_;
        bool size_ok = !item_.size || *item_.size == length_;
        bool digest_ok = !hasher_ || digest_text_matches(hasher_->finish_hex(), item_.digest->hex);
        if (as_hashed && size_ok && digest_ok) return std::nullopt;
        part_.remove();
        return core::error_new(core::errors::checksum, item_.url);
    }

  private:
    const DownloadItem& item_;
    ItemBytes& counted_;
    PartLock& part_;
    const std::uint64_t offset_;
    const bool writes_early_;  // the drive asked to write each stretch out as it is complete
    std::optional<support::Hasher> hasher_;
    std::uint64_t length_ = 0;  // of the partial file as this attempt wrote it
};

struct Failure {
    core::Error error;
    bool final = false;  // no further attempt
};

// The checked partial file under its name: at once, or with its batch.
std::optional<Failure> put_in_place(PartLock held, const DownloadItem& item, bool durable, NameBatches* names) {
    auto placed = names && durable ? names->add(std::move(held), item.path) : held.rename_onto(item.path, durable);
    if (!placed) return Failure{placed.error(), true};
    return std::nullopt;
}

// One attempt, with the partial file held from before its length is read until it is renamed onto the target.
// `resume`: what the partial file holds may be kept and continued.
std::optional<Failure> attempt(Connections& connections, const support::HttpClient& client, const DownloadItem& item,
                               ItemBytes& counted, const std::filesystem::path& part, bool resume, bool durable,
                               NameBatches* names, std::stop_token stop) {
    auto held = lock_part(part, stop);
    if (!held) return Failure{held.error(), held.error().code == cancelled_code};
    // Another copy held it first: it may have put the very file in place.
    if (held->waited() && file_is_current(item, true)) return std::nullopt;
    struct stat info {};
    if (::fstat(held->fd(), &info) != 0) return Failure{errno_error()};
    // What an earlier attempt or run left may have failed to reach the drive, yet read back whole from the cache. A
    // sync of the file says so once more to whoever opens it anew (a sync of the whole drive says it only once), and
    // such bytes are not built on.
    if (durable && resume && info.st_size > 0 && !support::sync_data(held->fd(), part)) resume = false;
    if (resume && item.size && item.digest && static_cast<std::uint64_t>(info.st_size) == *item.size) {
        // Whole already, its naming cut short by a power loss or a kill: named without a request once its digest
        // holds. A request from its end could bring nothing else.
        if (file_matches_digest(item.digest, part)) {
            counted.reached(*item.size);
            return put_in_place(std::move(*held), item, durable, names);
        }
        resume = false;
    }
    if (!resume && info.st_size > 0) {
        if (::ftruncate(held->fd(), 0) != 0) return Failure{errno_error()};
        info.st_size = 0;
    }
    // A file that waits for its batch is written out by the batch's sync, in the drive's own order.
    const bool writes_early = durable && !(names && names->batches(held->fd(), part.parent_path()));
    PartSink sink(item, counted, *held, static_cast<std::uint64_t>(info.st_size), writes_early);
    if (auto failed = connections.run(client, item.url, static_cast<std::uint64_t>(info.st_size), sink, stop)) {
        const bool final = failed->code == cancelled_code;
        if (durable && !final) held->sync_for_resume();
        return Failure{std::move(*failed), final};
    }
    if (auto failed = sink.finish()) return Failure{std::move(*failed)};
    return put_in_place(std::move(*held), item, durable, names);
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
    Connections connections;
    auto done = download_file(connections, client, item, on_bytes, tuning, std::move(stop));
    if (done && tuning.durable) return support::sync_folder(item.path.parent_path());
    return done;
}

core::Result<void> download_file(Connections& connections, const support::HttpClient& client, const DownloadItem& item,
                                 const ByteFn& on_bytes, const DownloadTuning& tuning, std::stop_token stop,
                                 NameBatches* names) {
    if (item.path.has_parent_path()) {
        std::error_code ec;
        std::filesystem::create_directories(item.path.parent_path(), ec);
        if (ec) return std::unexpected(core::error_from_io(ec));
    }
    const std::filesystem::path part = part_path(item.path);
    core::Error last;
    ItemBytes counted(on_bytes);
    for (int n = 1; n <= attempts; ++n) {
        if (stop.stop_requested()) return std::unexpected(cancelled());
        // Without a digest only this call's own earlier attempts are resumed.
        bool resume = item.digest.has_value() || n > 1;
        auto failed = attempt(connections, client, item, counted, part, resume, tuning.durable, names, stop);
        if (!failed) return {};
        if (failed->final) return std::unexpected(std::move(failed->error));
        last = std::move(failed->error);
        (tuning.pause ? tuning.pause : default_tuning().pause)(pause_step * n, stop);
    }
    if (stop.stop_requested()) return std::unexpected(cancelled());
    return std::unexpected(std::move(last));
}

}  // namespace hml::install
