// The hold of a target's partial file that every copy of the launcher honours: an exclusive flock on the file,
// taken before it is read, cut or extended and kept until it is renamed onto the target or let go of.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string_view>

#include "core/error.hpp"
#include "support/unique_fd.hpp"

namespace hml::install {

class PartLock {
  public:
    PartLock(const PartLock&) = delete;
    PartLock& operator=(const PartLock&) = delete;
    PartLock(PartLock&& other) noexcept;
    PartLock& operator=(PartLock&&) = delete;
    // An empty partial file still named by this hold is removed: it keeps nothing worth resuming.
    ~PartLock();

    int fd() const { return fd_.get(); }
    // Another holder had it first: what it left (perhaps the finished target) must be looked at again.
    bool waited() const { return waited_; }
    // Drops the partial file's name, so the next attempt starts from nothing.
    void remove();
    // Writes all of `bytes` at `offset`. With `durable`, the drive is asked to start writing out each stretch of a
    // few MiB as soon as it is complete, so the sync before the rename finds little left.
    core::Result<void> write_at(std::string_view bytes, std::uint64_t offset, bool durable);
    // Once the file is whole: keeps holding it through a descriptor that only reads. A file nobody has open for
    // writing is laid down by the drive in exactly its size when it is written out, not with room to grow, so
    // files written out together lie end to end. Where that cannot be had, the hold stays as it is.
    void stop_writing();
    // Asks for the file's data on the drive. A failed sync is final: the system takes the pages it could not write as
    // clean, so the reads show bytes the drive never got and a later sync reports nothing. The partial file's name is
    // dropped then, so that no later attempt or run names it by its digest.
    core::Result<void> sync_data();
    // Before the hold is let go over bytes that the next attempt resumes from: they are synced through this
    // descriptor, opened before them, since one opened after them may hear nothing of their loss (another program
    // was told first, or the file left memory with its record of it). A failure drops the name, as sync_data() does.
    void sync_for_resume();
    // Moves the partial file onto `target` while it is still held; with `durable`, only once sync_data() has
    // succeeded, so that the name never stands for bytes a power cut could take back.
    core::Result<void> rename_onto(const std::filesystem::path& target, bool durable);

    friend core::Result<PartLock> lock_part(const std::filesystem::path& part, std::stop_token stop);

  private:
    PartLock(std::filesystem::path part, support::UniqueFd fd, bool waited)
        : part_(std::move(part)), fd_(std::move(fd)), waited_(waited) {}

    std::filesystem::path part_;
    support::UniqueFd fd_;
    bool waited_ = false;
    bool named_ = true;               // the name `part_` still names the locked file
    std::uint64_t written_back_ = 0;  // where the stretch not yet handed to the drive starts
};

// Opens the partial file (creating it empty) and waits for its lock; while waiting, a stop request ends it with
// "cancelled". When the file under that name changed meanwhile (renamed onto its target, or removed), it starts
// again on the file the name now holds.
core::Result<PartLock> lock_part(const std::filesystem::path& part, std::stop_token stop);

}  // namespace hml::install
