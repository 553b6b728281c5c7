// A drive watched from before the writes that a sync of it is to vouch for. Linux tells of a failed write to a drive
// through every descriptor opened before the failure, but through one opened later only while nobody has been told
// of it yet: another program's sync of the drive (a second tool, `sync -f`, a package manager) can take the news
// first, and a sync through a fresh descriptor then succeeds over bytes the drive never got. A file whose pages
// failed to be written is also clean again, so the system may drop it from memory with its own record of the loss.
// Through a watch, a sync of the drive reports every write to it that failed since the watch began, whoever heard.
#pragma once

#include <sys/types.h>

#include <filesystem>

#include "support/error.hpp"
#include "support/unique_fd.hpp"

namespace hml::support {

class DriveWatch {
  public:
    // Watches the drive that holds `path`, or that will hold it once it is made: that of its nearest folder that
    // exists. A failure that nobody was told of before is reported by the first sync too.
    static Result<DriveWatch> begin(const std::filesystem::path& path);

    dev_t device() const { return device_; }
    // Everything written to the drive by any program, as sync_drive (durable.hpp); fails if a write to the drive
    // failed since the watch began, or since the last sync through it. Any thread.
    Result<void> sync(const std::filesystem::path& traced_as) const;

  private:
    DriveWatch(UniqueFd fd, dev_t device) : fd_(std::move(fd)), device_(device) {}

    UniqueFd fd_;
    dev_t device_ = 0;
};

}  // namespace hml::support
