// The folders one run of play writes to, locked against other copies of the launcher: the data folder (runtime,
// cache, logs) and the game folder (versions, libraries, assets, instances), which another data folder may share.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "core/error.hpp"
#include "support/dir_lock.hpp"

namespace hml::commands {

class PlayLocks {
  public:
    PlayLocks() = default;
    explicit PlayLocks(std::vector<support::DirLock> locks) : locks_(std::move(locks)) {}
    bool held() const { return !locks_.empty(); }
    void release() { locks_.clear(); }

  private:
    std::vector<support::DirLock> locks_;
};

// Makes both folders and takes their locks without waiting, always in the same order (by device and inode, so
// every copy agrees whatever role a folder plays for it); a folder reached by two names is locked once. None
// when another holder has either lock, and then neither is kept. Any other failure is "io".
core::Result<std::optional<PlayLocks>> take_play_locks(const std::filesystem::path& data_dir,
                                                       const std::filesystem::path& game_dir);

}  // namespace hml::commands
