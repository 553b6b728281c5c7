#include "install/download/part_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <utility>

#include "install/download/engine.hpp"
#include "install/download/transfer.hpp"
#include "support/durable.hpp"

namespace hml::install {

namespace {

// flock cannot be interrupted by a stop request, so the wait asks again this often.
constexpr std::chrono::milliseconds retry_every{20};

// Large enough for the drive to write in big runs, small enough that little is left for the final sync.
constexpr std::uint64_t writeback_stretch = 4u << 20;

bool names_same_file(int fd, const std::filesystem::path& path) {
    struct stat held {
    }, named{};
    return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

}  // namespace

PartLock::PartLock(PartLock&& other) noexcept
    : part_(std::move(other.part_)),
      fd_(std::move(other.fd_)),
      waited_(other.waited_),
      named_(std::exchange(other.named_, false)) {}

PartLock::~PartLock() {
    if (!fd_ || !named_) return;
    struct stat info {};
    if (::fstat(fd_.get(), &info) == 0 && info.st_size == 0) ::unlink(part_.c_str());
}

void PartLock::remove() {
    if (named_) ::unlink(part_.c_str());  // a failure is ignored: the next attempt cuts the file anyway
    named_ = false;
}

core::Result<void> PartLock::write_at(std::string_view bytes, std::uint64_t offset, bool durable) {
    const std::uint64_t end = offset + bytes.size();
    while (!bytes.empty()) {
        ssize_t put = ::pwrite(fd_.get(), bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return std::unexpected(core::error_from_errno(errno));
        if (put == 0) return std::unexpected(core::error_new(core::errors::io, "failed to write whole buffer"));
        bytes.remove_prefix(static_cast<std::size_t>(put));
        offset += static_cast<std::uint64_t>(put);
    }
    support::trace_disk(support::DiskStep::write, part_);
    if (end < written_back_) written_back_ = 0;  // the file was started again
    if (durable && end - written_back_ >= writeback_stretch) {
        support::start_writeback(fd_.get(), static_cast<off_t>(written_back_), static_cast<off_t>(end - written_back_));
        written_back_ = end;
    }
    return {};
}

void PartLock::stop_writing() {
    support::UniqueFd reading(::open(part_.c_str(), O_RDONLY | O_CLOEXEC));
    if (!reading || !names_same_file(reading.get(), part_)) return;
    // Turning the hold shared never waits, and leaves no moment without one; every other holder wants it exclusive,
    // so the shared hold of the reading descriptor keeps them out as well.
    if (::flock(fd_.get(), LOCK_SH) != 0 || ::flock(reading.get(), LOCK_SH | LOCK_NB) != 0) return;
    fd_ = std::move(reading);
}

core::Result<void> PartLock::sync_data() {
    auto synced = support::sync_data(fd_.get(), part_);
    if (!synced) remove();
    return synced;
}

void PartLock::sync_for_resume() {
    struct stat info {};
    if (!named_ || ::fstat(fd_.get(), &info) != 0 || info.st_size == 0) return;
    (void)sync_data();
}

core::Result<void> PartLock::rename_onto(const std::filesystem::path& target, bool durable) {
    if (durable) {
        if (auto synced = sync_data(); !synced) return synced;
    }
    std::error_code ec;
    std::filesystem::rename(part_, target, ec);
    if (ec) return std::unexpected(core::error_from_io(ec));
    support::trace_disk(support::DiskStep::rename, part_, target);
    named_ = false;
    return {};
}

core::Result<PartLock> lock_part(const std::filesystem::path& part, std::stop_token stop) {
    bool waited = false;
    for (;;) {
        support::UniqueFd fd(::open(part.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
        if (!fd) return std::unexpected(core::error_from_errno(errno));
        for (;;) {
            if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) break;
            if (errno == EINTR) continue;
            if (errno != EWOULDBLOCK) return std::unexpected(core::error_from_errno(errno));
            waited = true;
            if (stop.stop_requested()) return std::unexpected(cancelled());
            default_tuning().pause(retry_every, stop);  // the engine's own wait, which a stop ends
        }
        // The holder before us may have renamed or removed what we opened; ours is only what the name still names.
        if (names_same_file(fd.get(), part)) return PartLock(part, std::move(fd), waited);
        if (stop.stop_requested()) return std::unexpected(cancelled());
    }
}

}  // namespace hml::install
