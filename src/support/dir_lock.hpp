// A lock on a directory that every copy of the launcher honours: an exclusive flock on the directory itself, so no
// lock file is left behind and a copy that ends, however it ends, lets go of it.
#pragma once

#include <filesystem>
#include <optional>

#include "support/error.hpp"
#include "support/unique_fd.hpp"

namespace hml::support {

class DirLock {
  public:
    DirLock() = default;
    explicit DirLock(UniqueFd fd) : fd_(std::move(fd)) {}
    explicit operator bool() const { return bool(fd_); }
    void release() { fd_.reset(); }

  private:
    UniqueFd fd_;  // close-on-exec: a started game or installer never carries it
};

// Creates the directory when it is missing, then takes its lock without waiting. No value: another holder has it
// (another copy of the launcher, or another owner in this process).
Result<std::optional<DirLock>> try_lock_dir(const std::filesystem::path& dir);

}  // namespace hml::support
